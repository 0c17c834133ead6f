#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/AlignedNew.h"

// One sample array of a history and the per-GuiIndex counts of readers that
// pinned it. The array is never resized; a larger history gets a new record.
struct SampleStorage : AlignedNew<SampleStorage> {
  static constexpr int kClientCount = 31;
  static constexpr float kUnwritten = 1e-11f;  // bits 0x2D2FEBFF: never written

  // Test seam: the aligned array allocation (bytes, 64-byte aligned, no throw).
  using ArrayAllocator = void* (*)(std::size_t bytes) noexcept;
  static std::atomic<ArrayAllocator> arrayAllocator;

  // A record with `length` samples of kUnwritten; null when memory runs out.
  // Allocates: never call it on a real-time path except where the history's
  // enlargement allows it.
  static SampleStorage* tryCreate(int32_t length) noexcept;

  using AlignedNew<SampleStorage>::operator new;
  using AlignedNew<SampleStorage>::operator delete;
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, alignment, std::nothrow);
  }

  ~SampleStorage();
  SampleStorage(const SampleStorage&) = delete;
  SampleStorage& operator=(const SampleStorage&) = delete;

  float* samples = nullptr;  // 64-byte aligned, `length` elements
  int32_t length = 0;
  std::array<std::atomic<int32_t>, kClientCount> readerMarks{};

 private:
  SampleStorage() = default;
};
