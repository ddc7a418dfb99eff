#include "OdbcApi.h"

#if !defined(_WIN32)
#include "ClientLibrary.h"
#endif

namespace corvath {

namespace {

// Every function of OdbcApi: its field, then its exported name, in the table's order.
// clang-format off
#define CORVATH_ODBC_FUNCTIONS(X)          \
  X(AllocHandle, SQLAllocHandle)           \
  X(FreeHandle, SQLFreeHandle)             \
  X(SetEnvAttr, SQLSetEnvAttr)             \
  X(SetConnectAttr, SQLSetConnectAttrW)    \
  X(DriverConnect, SQLDriverConnectW)      \
  X(Disconnect, SQLDisconnect)             \
  X(GetDiagRec, SQLGetDiagRecW)            \
  X(GetInfo, SQLGetInfoW)                  \
  X(SetStmtAttr, SQLSetStmtAttrW)          \
  X(ExecDirect, SQLExecDirectW)            \
  X(NumResultCols, SQLNumResultCols)       \
  X(DescribeCol, SQLDescribeColW)          \
  X(Fetch, SQLFetch)                       \
  X(GetData, SQLGetData)                   \
  X(MoreResults, SQLMoreResults)           \
  X(FreeStmt, SQLFreeStmt)                 \
  X(Cancel, SQLCancel)
// clang-format on

#if defined(_WIN32)
#define CORVATH_ODBC_LINKED(field, name) &::name,
const OdbcApi kLinked = {CORVATH_ODBC_FUNCTIONS(CORVATH_ODBC_LINKED)};
#undef CORVATH_ODBC_LINKED
#else
struct Loaded {
  OdbcApi api{};
  std::string failure;  // empty when api is complete

  Loaded() {
    // unixODBC's driver manager, by the name its runtime package installs.
    ClientLibrary library("libodbc.so.2", "the ODBC driver manager libodbc.so.2 (unixODBC)");
#define CORVATH_ODBC_FIND(field, name) library.Find(#name, api.field);
    CORVATH_ODBC_FUNCTIONS(CORVATH_ODBC_FIND)
#undef CORVATH_ODBC_FIND
    failure = library.Failure();
  }
};
#endif

}  // namespace

const OdbcApi* LoadOdbcApi(std::string& reason) {
#if defined(_WIN32)
  (void)reason;
  return &kLinked;
#else
  return LoadedOnce<Loaded>(reason);
#endif
}

}  // namespace corvath
