/*
 * Replaces the global operator new and delete with versions over malloc and free that keep the
 * figures alloc_control reports. The forms of new defined here share Allocate, which numbers the
 * request and applies an armed failure before reaching malloc; the throwing forms turn its null
 * into std::bad_alloc. The shared state is atomic because threads may allocate at the same time.
 */
#include "support/AllocationControl.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> allocations{0};
std::atomic<int64_t> live{0};
std::atomic<uint64_t> failAt{0};  // the allocation number that fails; 0: none
std::atomic<bool> failed{false};
std::atomic<std::size_t> largest{0};  // the largest allocation that succeeds; 0: no limit

void* Allocate(std::size_t size) {
  // A refused request uses up a number too, so the target is met once and the next request goes
  // through.
  uint64_t number = ++allocations;
  uint64_t target = failAt.load();
  if (target != 0 && number == target) {
    failed = true;
    return nullptr;
  }
  std::size_t limit = largest.load();
  if (limit != 0 && size > limit) {
    failed = true;
    return nullptr;
  }
  // malloc(0) may return null, which would look like a failure.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory != nullptr) ++live;
  return memory;
}

void Free(void* memory) {
  if (memory == nullptr) return;
  --live;
  std::free(memory);
}
}  // namespace

namespace alloc_control {
uint64_t AllocationCount() { return allocations.load(); }
int64_t LiveAllocations() { return live.load(); }
void FailNthAllocation(uint64_t n) {
  failed = false;
  // Turns n into an absolute number: after 40 allocations, n = 3 arms number 43.
  failAt = n == 0 ? 0 : allocations.load() + n;
}
void FailAllocationsAbove(std::size_t bytes) {
  failed = false;
  largest = bytes;
}
bool FailureHappened() { return failed.load(); }
}  // namespace alloc_control

void* operator new(std::size_t size) {
  void* memory = Allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new[](std::size_t size) {
  void* memory = Allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { Free(memory); }
void operator delete[](void* memory) noexcept { Free(memory); }
void operator delete(void* memory, std::size_t) noexcept { Free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Free(memory); }
