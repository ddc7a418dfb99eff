#include "OdbcApi.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace corvath {

namespace {

#if defined(_WIN32)
const OdbcApi kLinked = {&::SQLAllocHandle,     &::SQLFreeHandle,     &::SQLSetEnvAttr,
                         &::SQLSetConnectAttrW, &::SQLDriverConnectW, &::SQLDisconnect,
                         &::SQLGetDiagRecW,     &::SQLGetInfoW,       &::SQLSetStmtAttrW,
                         &::SQLExecDirectW,     &::SQLNumResultCols,  &::SQLDescribeColW,
                         &::SQLFetch,           &::SQLGetData,        &::SQLMoreResults,
                         &::SQLFreeStmt,        &::SQLCancel};
#else
// unixODBC's driver manager, by the name its runtime package installs.
constexpr const char* kDriverManager = "libodbc.so.2";

template <class Function>
bool Find(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

struct Loaded {
  OdbcApi api{};
  std::string failure;  // empty when api is complete

  Loaded() {
    void* library = ::dlopen(kDriverManager, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
      const char* why = ::dlerror();
      failure = std::string("the ODBC driver manager ") + kDriverManager +
                " (unixODBC) cannot be loaded: " + (why != nullptr ? why : "not found");
      return;
    }
    std::string missing;
    Find(library, "SQLAllocHandle", api.AllocHandle, missing);
    Find(library, "SQLFreeHandle", api.FreeHandle, missing);
    Find(library, "SQLSetEnvAttr", api.SetEnvAttr, missing);
    Find(library, "SQLSetConnectAttrW", api.SetConnectAttr, missing);
    Find(library, "SQLDriverConnectW", api.DriverConnect, missing);
    Find(library, "SQLDisconnect", api.Disconnect, missing);
    Find(library, "SQLGetDiagRecW", api.GetDiagRec, missing);
    Find(library, "SQLGetInfoW", api.GetInfo, missing);
    Find(library, "SQLSetStmtAttrW", api.SetStmtAttr, missing);
    Find(library, "SQLExecDirectW", api.ExecDirect, missing);
    Find(library, "SQLNumResultCols", api.NumResultCols, missing);
    Find(library, "SQLDescribeColW", api.DescribeCol, missing);
    Find(library, "SQLFetch", api.Fetch, missing);
    Find(library, "SQLGetData", api.GetData, missing);
    Find(library, "SQLMoreResults", api.MoreResults, missing);
    Find(library, "SQLFreeStmt", api.FreeStmt, missing);
    Find(library, "SQLCancel", api.Cancel, missing);
    if (!missing.empty()) {
      failure = std::string("the ODBC driver manager ") + kDriverManager + " lacks " + missing;
    }
  }
};
#endif

}  // namespace

const OdbcApi* LoadOdbcApi(std::string& reason) {
#if defined(_WIN32)
  (void)reason;
  return &kLinked;
#else
  // Loaded once; the library is never closed (RTLD_NODELETE), so the table stays valid.
  static const Loaded loaded;
  if (!loaded.failure.empty()) {
    reason = loaded.failure;
    return nullptr;
  }
  return &loaded.api;
#endif
}

}  // namespace corvath
