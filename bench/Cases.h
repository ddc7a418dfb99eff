// Cases.h: the benchmark cases, registered by main before the run, and what they share.

#ifndef SERVERLISTCENTER_BENCH_CASES_H
#define SERVERLISTCENTER_BENCH_CASES_H

#include <memory>

#include "IServerListCenter.h"

namespace bench {

// The center cases: searches, walks, online updates, register/unregister churn and the
// placement of a registered server into regions.
void RegisterCenterCases();

// The load cases: LoadServerList of the nominal catalogue from SQLite and from a
// throwaway PostgreSQL server, against plain client programs reading the same rows.
void RegisterLoadCases();

// The host tool's scripted session: time per command at 100,000 commands beside the
// same at 10,000.
void RegisterSessionCases();

// Measures what a center holding the nominal catalogue takes, and adds the figures as
// notes below the table.
void MeasureFootprint();

struct CenterRelease {
  void operator()(IServerListCenter* center) const {
    if (center != nullptr) center->Release();
  }
};
using CenterPtr = std::unique_ptr<IServerListCenter, CenterRelease>;

// A new center, made through the factory as a host makes one. Throws when it cannot.
CenterPtr NewCenter();

}  // namespace bench

#endif  // SERVERLISTCENTER_BENCH_CASES_H
