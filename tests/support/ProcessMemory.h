// ProcessMemory.h: how much memory this process holds resident, for programs that report
// it (the soak). Linux counts the resident pages, Windows the working set.

#ifndef SERVERLISTCENTER_TESTS_PROCESSMEMORY_H
#define SERVERLISTCENTER_TESTS_PROCESSMEMORY_H

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <unistd.h>

#include <cstdio>
#endif

namespace process_memory {

// The bytes resident now, or 0 when the system cannot tell.
inline uint64_t ResidentBytes() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters;
  if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<uint64_t>(counters.WorkingSetSize);
#else
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return static_cast<uint64_t>(resident) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace process_memory

#endif  // SERVERLISTCENTER_TESTS_PROCESSMEMORY_H
