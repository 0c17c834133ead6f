#pragma once

// Global allocation functions with a fail-on-request switch, for the binaries
// that test behaviour under failing allocations. Include this header in exactly
// one source of a binary of its own: it defines the replaceable operator new and
// delete. Not for sanitizer builds, which need those functions themselves.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

// Failures and `alignedSeen` concern only the thread that last called reset():
// the code under test has threads of its own (the logger's, an encoder's
// worker) that allocate whenever they run, and a failure meant for the armed
// step must not land on one of them. The counters count every thread.
struct AllocationSwitch {
  std::atomic<std::thread::id> armedThread{};
  std::atomic<int> failAlignedIn{0};               // n > 0: the n-th aligned allocation from now fails
  std::atomic<bool> failPlainAfterAligned{false};  // fail the first plain allocation after an aligned one
  std::atomic<bool> alignedSeen{false};
  std::atomic<int64_t> alignedAllocations{0};
  std::atomic<int64_t> alignedReleases{0};

  void reset() {
    armedThread = std::this_thread::get_id();
    failAlignedIn = 0;
    failPlainAfterAligned = false;
    alignedSeen = false;
    alignedAllocations = 0;
    alignedReleases = 0;
  }
};

// Armed only by the test thread while the code under test allocates.
inline AllocationSwitch gSwitch;

namespace AllocationSwitchDetail {

inline bool onArmedThread() { return gSwitch.armedThread.load() == std::this_thread::get_id(); }

inline void* allocatePlain(std::size_t size) {
  if (gSwitch.failPlainAfterAligned.load() && gSwitch.alignedSeen.load() && onArmedThread()) {
    gSwitch.failPlainAfterAligned = false;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

inline void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  const int n = onArmedThread() ? gSwitch.failAlignedIn.load() : 0;
  if (n > 0) {
    gSwitch.failAlignedIn = n - 1;
    if (n == 1) throw std::bad_alloc();
  }
  void* p = nullptr;
  if (posix_memalign(&p, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  ++gSwitch.alignedAllocations;
  if (onArmedThread()) gSwitch.alignedSeen = true;
  return p;
}

inline void releaseAligned(void* p) noexcept {
  if (p == nullptr) return;
  ++gSwitch.alignedReleases;
  std::free(p);
}

}  // namespace AllocationSwitchDetail

void* operator new(std::size_t size) { return AllocationSwitchDetail::allocatePlain(size); }
void* operator new[](std::size_t size) { return AllocationSwitchDetail::allocatePlain(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocationSwitchDetail::allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocationSwitchDetail::allocateAligned(size, alignment);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { AllocationSwitchDetail::releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { AllocationSwitchDetail::releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { AllocationSwitchDetail::releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { AllocationSwitchDetail::releaseAligned(p); }
