#include "PqApi.h"

#include "ClientLibrary.h"

namespace corvath {

namespace {

// Every function of PqApi: its field, then its exported name, in the table's order.
// clang-format off
#define CORVATH_PQ_FUNCTIONS(X)                     \
  X(connectdbParams, PQconnectdbParams)             \
  X(status, PQstatus)                               \
  X(errorMessage, PQerrorMessage)                   \
  X(finish, PQfinish)                               \
  X(setNoticeProcessor, PQsetNoticeProcessor)       \
  X(sendQueryParams, PQsendQueryParams)             \
  X(sendPrepare, PQsendPrepare)                     \
  X(sendDescribePrepared, PQsendDescribePrepared)   \
  X(getResult, PQgetResult)                         \
  X(getCopyData, PQgetCopyData)                     \
  X(freemem, PQfreemem)                             \
  X(resultStatus, PQresultStatus)                   \
  X(nfields, PQnfields)                             \
  X(fname, PQfname)                                 \
  X(ftype, PQftype)                                 \
  X(clear, PQclear)                                 \
  X(resultErrorField, PQresultErrorField)           \
  X(resultErrorMessage, PQresultErrorMessage)       \
  X(isBusy, PQisBusy)                               \
  X(socket, PQsocket)                               \
  X(consumeInput, PQconsumeInput)
// clang-format on

#if defined(_WIN32)
// Where a Windows build has libpq, it is linked as usual.
#define CORVATH_PQ_LINKED(field, name) &::name,
const PqApi kLinked = {CORVATH_PQ_FUNCTIONS(CORVATH_PQ_LINKED)};
#undef CORVATH_PQ_LINKED
#else
struct Loaded {
  PqApi api{};
  std::string failure;  // empty when api is complete

  Loaded() {
    // libpq by the name its runtime package installs.
    ClientLibrary library("libpq.so.5", "the PostgreSQL client library libpq.so.5 (libpq)");
#define CORVATH_PQ_FIND(field, name) library.Find(#name, api.field);
    CORVATH_PQ_FUNCTIONS(CORVATH_PQ_FIND)
#undef CORVATH_PQ_FIND
    failure = library.Failure();
  }
};
#endif

}  // namespace

const PqApi* LoadPqApi(std::string& reason) {
#if defined(_WIN32)
  (void)reason;
  return &kLinked;
#else
  return LoadedOnce<Loaded>(reason);
#endif
}

}  // namespace corvath
