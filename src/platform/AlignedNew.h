#pragma once

#include <cstddef>
#include <new>

// Base class that gives large objects 64-byte aligned allocation (cache lines,
// vector loads). Derive as `class X : public AlignedNew<X>`.
template <typename T>
struct AlignedNew {
  static constexpr std::align_val_t alignment{64};

  static void* operator new(std::size_t size) { return ::operator new(size, alignment); }
  static void* operator new[](std::size_t size) { return ::operator new[](size, alignment); }
  static void operator delete(void* p) noexcept { ::operator delete(p, alignment); }
  static void operator delete[](void* p) noexcept { ::operator delete[](p, alignment); }
  // `new (std::nothrow) X`: null instead of an exception when memory runs out.
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, alignment, std::nothrow);
  }
  static void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p, alignment); }
};
