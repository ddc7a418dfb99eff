// PqApi.h: the libpq functions that the PostgreSQL backend calls.
//
// On Windows (where a build has libpq) they are linked as usual. Elsewhere libpq is loaded
// only when a connection goes to PostgreSQL through it, and then stays (ClientLibrary.h):
// a host that reads only SQLite files needs no libpq installed, and its process never maps
// it. libpq and the libraries it draws in (TLS, Kerberos) make one-time allocations that
// a library unloaded after every load would lose each time.

#ifndef CORVATH_PQAPI_H
#define CORVATH_PQAPI_H

#include <libpq-fe.h>

#include <string>

namespace corvath {

struct PqApi {
  decltype(&::PQconnectdbParams) connectdbParams;
  decltype(&::PQstatus) status;
  decltype(&::PQerrorMessage) errorMessage;
  decltype(&::PQfinish) finish;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&::PQsendQueryParams) sendQueryParams;
  decltype(&::PQsendPrepare) sendPrepare;
  decltype(&::PQsendDescribePrepared) sendDescribePrepared;
  decltype(&::PQgetResult) getResult;
  decltype(&::PQgetCopyData) getCopyData;
  decltype(&::PQfreemem) freemem;
  decltype(&::PQresultStatus) resultStatus;
  decltype(&::PQnfields) nfields;
  decltype(&::PQfname) fname;
  decltype(&::PQftype) ftype;
  decltype(&::PQclear) clear;
  decltype(&::PQresultErrorField) resultErrorField;
  decltype(&::PQresultErrorMessage) resultErrorMessage;
  decltype(&::PQisBusy) isBusy;
  decltype(&::PQsocket) socket;
  decltype(&::PQconsumeInput) consumeInput;
};

// libpq's functions, loaded on first use. Null, with the reason in reason, when there is
// no libpq to load.
const PqApi* LoadPqApi(std::string& reason);

}  // namespace corvath

#endif  // CORVATH_PQAPI_H
