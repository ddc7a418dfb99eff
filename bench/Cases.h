// Cases.h: the benchmark cases, registered by main before the run, and what they share.

#ifndef SERVERLISTCENTER_BENCH_CASES_H
#define SERVERLISTCENTER_BENCH_CASES_H

#include <memory>
#include <string>

#include "IServerListCenter.h"

namespace bench {

// The center cases: searches, walks, online updates, register/unregister churn and the
// placement of a registered server into regions.
void RegisterCenterCases();

// The load cases: LoadServerList of the nominal catalogue from SQLite and from a
// throwaway PostgreSQL server, against plain client programs reading the same rows.
void RegisterLoadCases();

// The first load in a fresh process: the component's and the plain readers', each in a
// child process of this program started for one load.
void RegisterFreshProcessCases();

// The first load of a catalogue with 1,000,000 bought rooms, stations or lobbies, per
// row, against the same with 10,000.
void RegisterListGrowthCases();

// The host tool's scripted session: time per command at 100,000 commands beside the
// same at 10,000.
void RegisterSessionCases();

// Measures what a center holding the nominal catalogue takes, and what 10,000 regions
// that list nothing take (in a child process), and adds the figures as notes below the
// table.
void MeasureFootprint();

// The work of a child process started with --fresh-child=WHAT: prints one figure on
// standard output and returns the exit status.
int RunFreshChild(const std::string& what);

// Makes the benchmark's scratch directory, which holds the nominal catalogue's SQLite
// file, the working directory (the component takes SQLite paths of at most 31 bytes).
void EnterScratchDirectory();

struct CenterRelease {
  void operator()(IServerListCenter* center) const {
    if (center != nullptr) center->Release();
  }
};
using CenterPtr = std::unique_ptr<IServerListCenter, CenterRelease>;

// A new center, made through the factory as a host makes one. Throws when it cannot.
CenterPtr NewCenter();

// Loads, and throws with the center's trace lines when the load fails.
void Load(IServerListCenter& center, const tagDataBaseInfo& info);

}  // namespace bench

#endif  // SERVERLISTCENTER_BENCH_CASES_H
