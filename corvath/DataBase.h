// DataBase.h: the database component, CDataBase, behind IDataBase.
//
// CDataBase holds the connection settings, one backend (SQLite for port 0; otherwise
// ODBC or PostgreSQL, as OdbcConnectionString.h tells) and the open result. Everything
// the readers promise is done here, once for every engine: finding a column by name,
// integer range checks, NULL and no-row reads, and the conversion of text to GBK. It
// also implements IDataBaseStatus: why the last Connect failed, and what it noticed.
//
// A value that cannot be read names its row: the row's number in the result (the first
// row is 1) and the values of its identifier columns (names ending in "ID", the keys of
// the catalogue's records), so that the row is found in the database.
//
// Finding columns: the result's names are taken once, when Execute starts it. A read
// first tries what the same name pointer found last time (the loaders pass the same
// literal for the same column on every row) and confirms that the text there is still
// the same; only a miss compares against the names in turn. A read allocates nothing.
//
// Errors: every failure of a database operation is thrown as IADOError*, pointing at the
// one error object the component owns; it stays valid until the component's next call
// that fails, or its release.

#ifndef CORVATH_DATABASE_H
#define CORVATH_DATABASE_H

#include <memory>
#include <string>
#include <vector>

#include "Backend.h"
#include "GbkText.h"
#include "IDataBase.h"

namespace corvath {

// The error object the component throws. Owned by the component: Release does nothing.
class CADOError final : public IADOError {
 public:
  bool IsValid() override { return true; }
  bool Release() override { return true; }
  void* QueryInterface(const GUID& interfaceId, uint32_t version) override;
  const char* GetErrorText() override { return text_.c_str(); }

  void SetText(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;  // GBK
};

class CDataBase final : public IDataBase, public IDataBaseStatus {
 public:
  CDataBase() = default;
  CDataBase(const CDataBase&) = delete;
  CDataBase& operator=(const CDataBase&) = delete;

  bool IsValid() override;
  bool Release() override;
  void* QueryInterface(const GUID& interfaceId, uint32_t version) override;

  bool Connect() override;
  bool CloseResultSet() override;
  bool Disconnect() override;
  bool SetConnection(const char* address, uint32_t port, const char* textA, const char* textB,
                     const char* textC) override;
  bool NextRow() override;
  bool IsEndOfRows() override;
  bool ReadText(const char* column, char* buffer, uint32_t size) override;
  bool ReadLong(const char* column, uint32_t& value) override;
  bool ReadWord(const char* column, uint16_t& value) override;
  bool ReadByte(const char* column, uint8_t& value) override;
  bool SetProcedure(const char* name) override;
  bool ClearParameters() override;
  bool Execute(bool returnsRows) override;

  const char* GetConnectFailure() override { return connectFailure_.c_str(); }
  const char* GetConnectNotice() override { return connectNotice_.c_str(); }

 private:
  // A remembered answer of FindColumn: which column a name pointer found, and the text
  // it pointed to then, so that a hit costs one exact comparison.
  struct ColumnHint {
    const char* name = nullptr;
    size_t column = 0;
    char text[32] = {};
  };
  static constexpr size_t kHintSlots = 16;

  // Runs body; a Failure from it leaves as IADOError*, with its text in GBK.
  template <class Body>
  auto Guarded(Body body) -> decltype(body());
  [[noreturn]] void Raise(const std::string& text);

  // The index of the named column of the open result, or a Failure naming it.
  // REQUIRES: a result is open.
  size_t FindColumn(const char* name);
  // True when the named column may be read: a result is open, the column is in it (or
  // a Failure) and a row is current. column is set when true.
  bool Locate(const char* name, size_t& column);
  // Reads column as an unsigned integer of at most maximum (a bits-wide variable): 0 for
  // NULL and when no row is current, a Failure for anything that does not fit. Returns
  // whether a row was current.
  bool ReadUnsigned(const char* column, uint32_t maximum, unsigned bits, uint32_t& value);
  // ReadLong, ReadWord and ReadByte: ReadUnsigned for the width of Unsigned.
  template <class Unsigned>
  bool ReadInteger(const char* column, Unsigned& value);
  // For messages: where a read failed (the procedure, the row and its identifiers, the
  // column), and the value's text.
  std::string Where(const char* column);
  std::string TextOf(size_t column);
  // Opens the backend that the settings name; false with reason when it cannot be opened.
  bool Open(std::string& reason);

  CADOError error_;
  GbkConverter gbk_;
  ConnectionSettings settings_;
  std::unique_ptr<Backend> backend_;  // set while connected
  std::string notConnected_;          // why Connect last failed, for a later Execute
  std::string connectFailure_;        // the same in GBK, for IDataBaseStatus
  std::string connectNotice_;         // what the last Connect noticed, in GBK
  std::string procedure_;             // what SetProcedure named
  std::string resultProcedure_;       // the procedure of the open result
  bool resultOpen_ = false;
  bool rowCurrent_ = false;
  uint64_t row_ = 0;                  // the current row's number in the open result, from 1
  std::vector<std::string> columns_;  // the open result's column names, taken once
  ColumnHint hints_[kHintSlots];      // valid for the open result only
};

}  // namespace corvath

#endif  // CORVATH_DATABASE_H
