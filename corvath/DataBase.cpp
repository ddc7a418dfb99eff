/*
 * Runs stored procedures through one Backend and hands the current row's values to the host as GBK
 * text or range-checked unsigned integers. Connect chooses and opens the engine, SetProcedure and
 * Execute start a result, and the readers and NextRow then work on its current row. The flags
 * resultOpen_ and rowCurrent_ decide whether a reader may ask the backend for a value. Database
 * trouble travels inside as Failure, which Guarded turns into the IADOError pointer thrown to the
 * host; Connect instead returns false and keeps the reason.
 */
#include "DataBase.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <utility>

#if defined(CORVATH_WITH_ODBC)
#include "OdbcBackend.h"
#include "OdbcConnectionString.h"
#endif
#if defined(CORVATH_WITH_POSTGRESQL)
#include "PostgresBackend.h"
#endif
#include "ErrorText.h"
#include "Settings.h"
#include "SqliteBackend.h"

namespace corvath {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Column names are compared as the loaders write them, ignoring the case of ASCII letters.
bool SameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  // Equal only if both strings ended together: "ab" against "abc" stops at the terminator and
  // compares it with 'c'.
  return *a == *b;
}

// The slot comes from the pointer, not from the text, so a literal read in row after row meets its
// own hint again. With 8 slots, address 0x1008 gives 0x201, which is 513, and so slot 1.
size_t HintSlot(const char* name, size_t slots) {
  return static_cast<size_t>(reinterpret_cast<uintptr_t>(name) >> 3) % slots;
}

std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Whether a column's name marks it as one of the row's identifiers: it ends in "ID".
bool IsIdentifierName(const std::string& name) {
  // Three characters are the least: "RoleID" and "roleid" count, a column named just "ID" does
  // not.
  return name.size() > 2 && AsciiLower(name[name.size() - 2]) == 'i' &&
         AsciiLower(name.back()) == 'd';
}

// Two notes of a connection as one line.
std::string Joined(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "; " + second;
}

}  // namespace

void* CADOError::QueryInterface(const GUID& interfaceId, uint32_t version) {
  if (IsInterfaceGranted(interfaceId, version, IID_IUnknownEx, VER_IUnknownEx)) {
    return static_cast<IUnknownEx*>(this);
  }
  return nullptr;
}

// Reached through the object's own table, so the object is there: nothing to probe.
bool CDataBase::IsValid() { return true; }

// No references are counted: the first call destroys the object, and with it every interface
// pointer that QueryInterface gave out and the error object that Raise throws.
bool CDataBase::Release() {
  if (IsValid()) delete this;
  return true;
}

// The caller gets a bare void*, so each branch must convert to exactly the interface asked for; a
// pointer to another base could have a different address.
void* CDataBase::QueryInterface(const GUID& interfaceId, uint32_t version) {
  IDataBase* database = this;
  if (IsInterfaceGranted(interfaceId, version, IID_IDataBase, VER_IDataBase)) return database;
  if (IsInterfaceGranted(interfaceId, version, IID_IUnknownEx, VER_IUnknownEx)) {
    return static_cast<IUnknownEx*>(database);
  }
  if (IsInterfaceGranted(interfaceId, version, IID_IDataBaseStatus, VER_IDataBaseStatus)) {
    return static_cast<IDataBaseStatus*>(this);
  }
  return nullptr;
}

// Runs body and passes its result on. Only Failure is translated; other exceptions, such as
// std::bad_alloc, go through unchanged. The handler returns nothing because Raise always throws.
template <class Body>
auto CDataBase::Guarded(Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const Failure& failure) {
    Raise(failure.text);
  }
}

// What is thrown points to a member of this object, so whoever catches it must not delete it, and
// the next Raise overwrites its text.
void CDataBase::Raise(const std::string& text) {
  error_.SetText(gbk_.Convert(Printable(text, kMessageLimit)));
  throw static_cast<IADOError*>(&error_);
}

// Only stores the values, with null taken as empty; Open uses them at the next Connect.
bool CDataBase::SetConnection(const char* address, uint32_t port, const char* textA,
                              const char* textB, const char* textC) {
  settings_.address = TextOrEmpty(address);
  settings_.port = port;
  settings_.textA = TextOrEmpty(textA);
  settings_.textB = TextOrEmpty(textB);
  settings_.textC = TextOrEmpty(textC);
  return true;
}

bool CDataBase::Open(std::string& reason) {
  std::unique_ptr<Backend> backend;
  std::string hint;  // what a failure of this backend is likely due to
  // Port 0 means SQLite, with textA as the file; any other port means a server.
  if (settings_.port == 0) {
    backend.reset(new SqliteBackend(settings_.textA, SqliteDirectory()));
  } else {
    // Which engine serves a server address is the component's own setting.
    std::string odbc;
#if defined(CORVATH_WITH_ODBC)
    // Without ODBC in the build, odbc stays empty, so the test below leads to PostgreSQL just as
    // it does for an empty template.
    odbc = ServerTemplate();
    if (!odbc.empty()) {
      hint = EmptiedValuesHint(odbc);
      backend.reset(new OdbcBackend(odbc, settings_));
    }
#endif
    if (odbc.empty()) {
#if defined(CORVATH_WITH_POSTGRESQL)
      backend.reset(new PostgresBackend(settings_));
#else
      reason = "this build of the database component has no PostgreSQL backend";
      return false;
#endif
    }
  }
  // Set before the attempt, so that the notice is there after a failed Open too.
  connectNotice_ = QueryTimeoutNotice();
  if (!backend->Open(reason)) {
    reason = Joined(reason, hint);
    return false;
  }
  // A source that opened all the same may still not be the one the host meant.
  connectNotice_ = Joined(connectNotice_, hint);
  // Stored only after a successful Open, so for Execute a null backend_ means not connected.
  backend_ = std::move(backend);
  return true;
}

// The old connection is closed first, so it is gone even when the new one cannot be opened.
bool CDataBase::Connect() {
  Disconnect();
  connectFailure_.clear();
  connectNotice_.clear();
  std::string reason;
  try {
    if (Open(reason)) {
      notConnected_.clear();
      connectNotice_ = gbk_.Convert(Printable(connectNotice_, kMessageLimit));
      return true;
    }
  } catch (const std::exception& error) {
    reason = std::string("cannot connect: ") + error.what();
  } catch (...) {
    reason = "cannot connect";
  }
  // Kept unconverted, unlike connectFailure_: Execute puts it into a Failure, and Raise converts
  // that text to GBK. Converting here as well would do it twice.
  notConnected_ = reason;
  try {
    connectFailure_ = gbk_.Convert(Printable(reason, kMessageLimit));
    connectNotice_ = gbk_.Convert(Printable(connectNotice_, kMessageLimit));
  } catch (...) {
    // Out of memory while saying why: the reason stays for Execute, the status is empty.
    connectFailure_.clear();
    connectNotice_.clear();
  }
  return false;
}

bool CDataBase::Disconnect() {
  CloseResultSet();
  backend_.reset();
  return true;
}

// May be called at any time, with or without a result. Clearing both flags makes later reads and
// NextRow return false without touching the backend.
bool CDataBase::CloseResultSet() {
  if (backend_ != nullptr) backend_->Finish();
  resultOpen_ = false;
  rowCurrent_ = false;
  return true;
}

bool CDataBase::ClearParameters() { return true; }

bool CDataBase::SetProcedure(const char* name) {
  procedure_ = TextOrEmpty(name);
  return true;
}

bool CDataBase::Execute(bool returnsRows) {
  return Guarded([&] {
    // Start requires that no result is open. The earlier result is therefore lost even if this
    // call then fails.
    CloseResultSet();
    if (backend_ == nullptr) {
      std::string why = notConnected_.empty() ? "Connect has not succeeded" : notConnected_;
      throw Failure{"procedure " + Quoted(procedure_) + " cannot be run: not connected (" + why +
                    ")"};
    }
    if (procedure_.empty())
      throw Failure{"Execute was called before SetProcedure named a procedure"};
    // The hints hold column positions of the previous result, which may be wrong for the new one.
    for (ColumnHint& hint : hints_) hint = ColumnHint();
    // SetProcedure may change procedure_ while rows are still being read; messages must name the
    // procedure that produced them.
    resultProcedure_ = procedure_;
    bool row;
    try {
      row = backend_->Start(procedure_);
    } catch (...) {
      // Start may fail halfway, so whatever it left open is ended before the failure goes on.
      backend_->Finish();
      throw;
    }
    columns_.clear();
    for (size_t i = 0; i < backend_->ColumnCount(); ++i)
      columns_.emplace_back(backend_->ColumnName(i));
    resultOpen_ = true;
    rowCurrent_ = row;
    // Rows count from 1 for messages; 0 means an empty result, for which Execute still returns
    // true.
    row_ = row ? 1 : 0;
    if (!returnsRows) CloseResultSet();
    return true;
  });
}

bool CDataBase::NextRow() {
  return Guarded([&] {
    // Step needs a current row, so calls past the end keep returning false. With three rows, two
    // calls succeed, the third returns false and row_ stays 3.
    if (!rowCurrent_) return false;
    try {
      rowCurrent_ = backend_->Step();
    } catch (...) {
      // After a failed step no row counts as current, so the readers do not ask for its values.
      rowCurrent_ = false;
      throw;
    }
    if (rowCurrent_) ++row_;
    return rowCurrent_;
  });
}

// Also true before Execute, after a failed one, and after one that was told not to return rows.
bool CDataBase::IsEndOfRows() { return !rowCurrent_; }

size_t CDataBase::FindColumn(const char* name) {
  if (name == nullptr) {
    throw Failure{"a column of procedure " + Quoted(resultProcedure_) + " was read without a name"};
  }
  ColumnHint& hint = hints_[HintSlot(name, kHintSlots)];
  // The same address is not enough, since a caller may reuse a buffer for another name; the stored
  // text must match too.
  if (hint.name == name && std::strcmp(name, hint.text) == 0) return hint.column;
  // If two columns share a name, the first one wins.
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (SameName(name, columns_[i].c_str())) {
      size_t length = std::strlen(name);
      // A name that does not fit with its terminator is not remembered and is searched for on each
      // read.
      if (length < sizeof hint.text) {
        std::memcpy(hint.text, name, length + 1);
        hint.name = name;
        hint.column = i;
      }
      return i;
    }
  }
  // A result may have thousands of columns, or names of any length: the list is bounded
  // as one value is.
  std::string list;
  for (const std::string& column : columns_) list += (list.empty() ? "" : ", ") + column;
  throw Failure{"column " + Quoted(name, std::strlen(name)) +
                " is not in the result of procedure " + Quoted(resultProcedure_) + " (its " +
                std::to_string(columns_.size()) +
                " columns: " + (list.empty() ? "none" : Printable(list, kQuoteLimit)) + ")"};
}

// The name is checked before the row, so a wrong column name raises a Failure even when the result
// is empty or already read to its end.
bool CDataBase::Locate(const char* name, size_t& column) {
  if (!resultOpen_) return false;
  column = FindColumn(name);
  return rowCurrent_;
}

std::string CDataBase::TextOf(size_t column) {
  // Starts as an empty text, because TextValue supplies none for a Null.
  TextView text{"", 0};
  backend_->TextValue(column, text);
  return std::string(text.data, text.length);
}

// Builds the place for a message from the procedure, the row number, the row's identifier columns
// and the column read. Needs a current row, since it reads the identifiers' values.
std::string CDataBase::Where(const char* column) {
  std::string identifiers;
  for (size_t i = 0; i < columns_.size(); ++i) {
    // The column being read is left out here; the callers' messages show its value themselves.
    if (!IsIdentifierName(columns_[i]) || SameName(column, columns_[i].c_str())) continue;
    TextView text{"", 0};
    ValueKind kind = backend_->TextValue(i, text);
    std::string value = kind == ValueKind::Null ? std::string("NULL")
                        : kind == ValueKind::Integer
                            ? Printable(text.data, text.length, kQuoteLimit)
                            : Quoted(text.data, text.length);
    identifiers +=
        (identifiers.empty() ? "" : ", ") + Printable(columns_[i], kQuoteLimit) + " " + value;
  }
  return "procedure " + Quoted(resultProcedure_) + " row " + std::to_string(row_) +
         (identifiers.empty() ? "" : " (" + identifiers + ")") + ", column " +
         Quoted(column, std::strlen(column));
}

bool CDataBase::ReadText(const char* column, char* buffer, uint32_t size) {
  return Guarded([&] {
    // Emptied first, so the caller holds a terminated string even when the read returns false or
    // raises.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    size_t index;
    if (!Locate(column, index)) return false;
    // Without a buffer the call still checks the name and tells whether a row is current.
    if (buffer == nullptr || size == 0) return true;
    TextView text;
    if (backend_->TextValue(index, text) == ValueKind::Null) return true;
    gbk_.Convert(text.data, text.length, buffer, size);
    return true;
  });
}

bool CDataBase::ReadUnsigned(const char* column, uint32_t maximum, unsigned bits, uint32_t& value) {
  // Stays 0 for a Null, which counts as a successful read, and when no row is current.
  value = 0;
  size_t index;
  if (!Locate(column, index)) return false;
  int64_t number = 0;
  bool fits = true;
  ValueKind kind = backend_->IntegerValue(index, number, fits);
  if (kind == ValueKind::Null) return true;
  if (kind != ValueKind::Integer) {
    throw Failure{Where(column) + ": value " + Quoted(TextOf(index)) + " is not an integer"};
  }
  // fits is tested first because number cannot hold a value outside int64. For 8 bits, 300 exceeds
  // 255 and fails here, while -1 passes on to the next test.
  if (!fits || number > static_cast<int64_t>(maximum)) {
    throw Failure{Where(column) + ": value " + Printable(TextOf(index), kQuoteLimit) +
                  " does not fit in " + std::to_string(bits) + " bits (0 to " +
                  std::to_string(maximum) + ")"};
  }
  if (number < 0) {
    throw Failure{Where(column) + ": value " + std::to_string(number) +
                  " is negative; it is read as an unsigned " + std::to_string(bits) +
                  "-bit number (0 to " + std::to_string(maximum) + ")"};
  }
  // Nothing is lost here: number now lies between 0 and maximum.
  value = static_cast<uint32_t>(number);
  return true;
}

// The type supplies the limits, for uint8_t a maximum of 255 and 8 bits. If ReadUnsigned raises,
// the assignment is not reached and the caller's value stays as it was.
template <class Unsigned>
bool CDataBase::ReadInteger(const char* column, Unsigned& value) {
  return Guarded([&] {
    uint32_t wide = 0;
    bool current = ReadUnsigned(column, std::numeric_limits<Unsigned>::max(),
                                std::numeric_limits<Unsigned>::digits, wide);
    value = static_cast<Unsigned>(wide);
    return current;
  });
}

bool CDataBase::ReadLong(const char* column, uint32_t& value) { return ReadInteger(column, value); }

bool CDataBase::ReadWord(const char* column, uint16_t& value) { return ReadInteger(column, value); }

bool CDataBase::ReadByte(const char* column, uint8_t& value) { return ReadInteger(column, value); }

}  // namespace corvath

// The component's factory: the form of ComponentFactory, granting IDataBase (and
// IUnknownEx) by the usual identifier and version rule; null otherwise or on failure.
extern "C" SLC_EXPORT void* CreateDataBase(const GUID& interfaceId, uint32_t version) {
  try {
    std::unique_ptr<corvath::CDataBase> database(new corvath::CDataBase());
    void* granted = database->QueryInterface(interfaceId, version);
    // Ownership passes to the caller, who ends it with Release; if no interface was granted, the
    // unique_ptr deletes the object.
    if (granted != nullptr) database.release();
    return granted;
  } catch (...) {
    // No exception leaves the factory; running out of memory also gives null.
    return nullptr;
  }
}
