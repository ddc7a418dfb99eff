// OdbcApi.h: the ODBC driver manager's functions that the ODBC backend calls.
//
// On Windows they are the system's odbc32, linked as usual. Elsewhere the driver manager
// (unixODBC's libodbc.so.2) is loaded only when a connection goes through ODBC, and then
// stays (ClientLibrary.h): a host that reads only SQLite files or reaches PostgreSQL
// through libpq needs no ODBC installed, and the driver manager and its drivers make
// one-time allocations that a library unloaded after every load would lose each time.

#ifndef CORVATH_ODBCAPI_H
#define CORVATH_ODBCAPI_H

#if defined(_WIN32)
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>

namespace corvath {

struct OdbcApi {
  decltype(&::SQLAllocHandle) AllocHandle;
  decltype(&::SQLFreeHandle) FreeHandle;
  decltype(&::SQLSetEnvAttr) SetEnvAttr;
  decltype(&::SQLSetConnectAttrW) SetConnectAttr;
  decltype(&::SQLDriverConnectW) DriverConnect;
  decltype(&::SQLDisconnect) Disconnect;
  decltype(&::SQLGetDiagRecW) GetDiagRec;
  decltype(&::SQLGetInfoW) GetInfo;
  decltype(&::SQLSetStmtAttrW) SetStmtAttr;
  decltype(&::SQLExecDirectW) ExecDirect;
  decltype(&::SQLNumResultCols) NumResultCols;
  decltype(&::SQLDescribeColW) DescribeCol;
  decltype(&::SQLFetch) Fetch;
  decltype(&::SQLGetData) GetData;
  decltype(&::SQLMoreResults) MoreResults;
  decltype(&::SQLFreeStmt) FreeStmt;
  decltype(&::SQLCancel) Cancel;
};

// The driver manager's functions, loaded on first use. Null, with the reason in reason,
// when there is no driver manager to load.
const OdbcApi* LoadOdbcApi(std::string& reason);

}  // namespace corvath

#endif  // CORVATH_ODBCAPI_H
