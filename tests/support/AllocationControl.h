// AllocationControl.h: counting and failing the allocations of a test program.
//
// Test programs that link support/AllocationControl.cpp replace the global operator new
// and delete. Every allocation that goes through them is counted, and a test can make the
// n-th allocation from now fail (std::bad_alloc, or null for the nothrow forms) to drive
// the code under test through its out-of-memory paths.

#ifndef SERVERLISTCENTER_TESTS_ALLOCATIONCONTROL_H
#define SERVERLISTCENTER_TESTS_ALLOCATIONCONTROL_H

#include <cstddef>
#include <cstdint>

namespace alloc_control {

// Allocations made so far by this program, and the ones not yet given back.
uint64_t AllocationCount();
int64_t LiveAllocations();

// The n-th allocation from now (n >= 1) fails, and only that one; 0 disarms.
void FailNthAllocation(uint64_t n);

// Every allocation of more than bytes fails from now on, as under a limit on the size of
// one allocation; 0 disarms.
void FailAllocationsAbove(std::size_t bytes);

// True when an armed failure has happened since it was armed.
bool FailureHappened();

// Counts the allocations made during its life.
class Counter {
 public:
  Counter() : start_(AllocationCount()), liveStart_(LiveAllocations()) {}
  uint64_t Allocations() const { return AllocationCount() - start_; }
  int64_t LiveGrowth() const { return LiveAllocations() - liveStart_; }

 private:
  uint64_t start_;
  int64_t liveStart_;
};

// Runs step(), failing its 1st, 2nd, ... allocation in turn, until it runs without a
// failure. check(failedAt) is called after each run (failedAt 0 for the clean run).
// Returns the number of allocation points that were failed.
template <class Step, class Check>
uint64_t ForEachAllocationFailure(Step step, Check check) {
  for (uint64_t n = 1;; ++n) {
    FailNthAllocation(n);
    step();
    bool failed = FailureHappened();
    FailNthAllocation(0);
    check(failed ? n : 0);
    if (!failed) return n - 1;
  }
}

}  // namespace alloc_control

#endif  // SERVERLISTCENTER_TESTS_ALLOCATIONCONTROL_H
