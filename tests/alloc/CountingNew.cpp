/*
 * Replaces the global operator new and delete set so that tests can count heap allocations: a
 * process-wide total and a per-thread count. Every form of new, plain, array, nothrow and aligned,
 * goes through allocate or allocateAligned, which count and forward to malloc or aligned_alloc.
 * The throwing forms raise std::bad_alloc when that returns null. Every delete frees with free,
 * which releases memory from both allocators. Counts only grow, and deletes are not counted, so a
 * test compares counts taken before and after the code it checks.
 */
#include "alloc/CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Relaxed order is enough: the total is only read as a count, never to order other memory.
std::atomic<uint64_t> totalCount{0};
// Each thread counts only its own allocations, so a test can ignore other threads' work.
thread_local uint64_t threadCount = 0;

void* allocate(std::size_t size) noexcept {
  totalCount.fetch_add(1, std::memory_order_relaxed);
  ++threadCount;
  // A request of 0 bytes still asks for 1, so that each new returns a distinct pointer.
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  totalCount.fetch_add(1, std::memory_order_relaxed);
  ++threadCount;
  const std::size_t a = static_cast<std::size_t>(alignment);
  // Example: 10 bytes at 64-byte alignment rounds up to 64.
  const std::size_t rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;  // aligned_alloc wants a multiple
  return std::aligned_alloc(a, rounded);
}

void* orThrow(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

uint64_t allocationCount() noexcept { return totalCount.load(std::memory_order_relaxed); }
// This reads the calling thread's count only.
uint64_t threadAllocationCount() noexcept { return threadCount; }

void* operator new(std::size_t size) { return orThrow(allocate(size)); }
void* operator new[](std::size_t size) { return orThrow(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateAligned(size, a);
}

// Every delete form ignores the size and alignment arguments and calls free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
