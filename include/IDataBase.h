// IDataBase.h: the platform's database component, as the list center uses it.
//
// The component lives in its own library (Corvath.dll, libCorvath.so) and is created by
// the factory CreateDataBase, which has the form ComponentFactory and grants IDataBase at
// VER_IDataBase. It runs parameterless stored procedures and reads their result rows
// column by column, by column name. Port 0 selects the embedded SQLite backend (text A is
// the database file, opened read-only and never created; a relative name is taken in the
// directory that the component's setting CORVATH_SQLITE_DIR names, or, unset, in the
// working directory); any other port selects a
// server database (text A the database, text B the user, text C the password), which the
// component reaches as its setting CORVATH_ODBC says: through that ODBC connection string
// when it is set, else PostgreSQL through libpq (Linux) or SQL Server through ODBC
// (Windows).
//
// Text handed out is GBK (code page 936): characters GBK lacks read as '?', and a text is
// cut to the caller's buffer at a character boundary and always NUL-terminated. NULL reads
// as 0 or as empty text, and so does any read while no row is current. An integer that
// does not fit the width asked for is an error, never silently wrapped.
//
// Errors: every failure of the database is thrown as a pointer whose static type is
// IADOError*. The error object belongs to the component: the catcher never frees it, and
// it stays valid until the component's next call or its release. Its text says what
// failed and where (procedure, column) and never contains a password.
//
// Connect answers false without an error; the component says why through its second
// interface, IDataBaseStatus, which QueryInterface grants on the same object.

#ifndef SERVERLISTCENTER_IDATABASE_H
#define SERVERLISTCENTER_IDATABASE_H

#include <cstdint>

#include "ComponentModel.h"

// {9E962173-2A9F-4EBD-8E98-40E9965724FB}, version 1.1.1
inline constexpr GUID IID_IDataBase = {
    0x9E962173, 0x2A9F, 0x4EBD, {0x8E, 0x98, 0x40, 0xE9, 0x96, 0x57, 0x24, 0xFB}};
inline constexpr uint32_t VER_IDataBase = 0x01010100;

// The exported factory, found by this name in the database component's library.
#define DATABASE_FACTORY_NAME "CreateDataBase"

// A database failure, thrown as IADOError*. Shared across libraries so that an error
// thrown by the database component is caught by its user.
class SLC_SHARED_TYPE IADOError : public IUnknownEx {
 public:
  // A NUL-terminated description of what failed and where.
  virtual const char* GetErrorText() = 0;

 protected:
  ~IADOError() = default;
};

class IDataBase : public IUnknownEx {
 public:
  // Opens the connection set by SetConnection. False when it cannot be opened (a missing
  // database file, a refused connection, a rejected login); no error is thrown then, and
  // IDataBaseStatus::GetConnectFailure says why.
  virtual bool Connect() = 0;

  // Ends the current result, if any. Called after each procedure.
  virtual bool CloseResultSet() = 0;

  // Closes the connection, if open.
  virtual bool Disconnect() = 0;

  // Sets where Connect goes: a dotted IPv4 address, a port (0: the embedded backend) and
  // three texts whose meaning is given at the top of this header. Each text is copied.
  virtual bool SetConnection(const char* address, uint32_t port, const char* textA,
                             const char* textB, const char* textC) = 0;

  // Makes the next row current; past the last row no row is current. True when a row is
  // current afterwards.
  virtual bool NextRow() = 0;

  // True when no row is current, also right after Execute of a procedure without rows.
  virtual bool IsEndOfRows() = 0;

  // Writes the named column of the current row as GBK text of at most size bytes, the
  // NUL included. Columns are found by name, case-insensitively; a column the result
  // lacks is an error. Like the readers below, returns true when a row is current (the
  // value is then the column's, NULL included) and false when none is.
  virtual bool ReadText(const char* column, char* buffer, uint32_t size) = 0;

  // Write the named column of the current row into a 32-, 16- or 8-bit variable. A value
  // that is negative, too large for the width, or not an integer is an error.
  virtual bool ReadLong(const char* column, uint32_t& value) = 0;
  virtual bool ReadWord(const char* column, uint16_t& value) = 0;
  virtual bool ReadByte(const char* column, uint8_t& value) = 0;

  // Names the stored procedure that Execute runs. The name is always used as a name,
  // never as SQL.
  virtual bool SetProcedure(const char* name) = 0;

  // Forgets any parameters. The list center's procedures take none.
  virtual bool ClearParameters() = 0;

  // Runs the procedure; with returnsRows, its first row (if any) is current afterwards,
  // without it the rows are discarded. Ends any result still open. Returns true; a
  // procedure that does not exist or fails is an error.
  virtual bool Execute(bool returnsRows) = 0;

 protected:
  ~IDataBase() = default;
};

// {92D0CF00-50C9-4DE6-961D-218C042D3088}, version 1.1.1
inline constexpr GUID IID_IDataBaseStatus = {
    0x92D0CF00, 0x50C9, 0x4DE6, {0x96, 0x1D, 0x21, 0x8C, 0x04, 0x2D, 0x30, 0x88}};
inline constexpr uint32_t VER_IDataBaseStatus = 0x01010100;

// What the database component tells of its last Connect beyond the boolean: the second
// interface of the same object as its IDataBase, found by QueryInterface and ended with
// it (never released on its own). A database component without it says nothing more; its
// user then knows only that the connection was refused. Texts are one NUL-terminated line
// of GBK each, never hold a password, and stay valid until the next Connect or the
// component's release.
class IDataBaseStatus : public IUnknownEx {
 public:
  // Why the last Connect answered false (for a server, the server's own message); empty
  // after a Connect that answered true, and before any.
  virtual const char* GetConnectFailure() = 0;

  // What the last Connect found worth telling although the component went on: a setting
  // of its own that it could not take, and what it used instead. Empty when there was
  // nothing.
  virtual const char* GetConnectNotice() = 0;

 protected:
  ~IDataBaseStatus() = default;
};

#endif  // SERVERLISTCENTER_IDATABASE_H
