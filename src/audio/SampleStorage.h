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

  // The history's writer fills the ring while the displays read it, and a
  // reader may meet a sample that is being overwritten: it then takes the old
  // value or the new one. Every access that another thread's may meet goes
  // through load and store (relaxed: the positions the history publishes order
  // the rest). Only a storage no other thread sees yet may be written directly.
  float load(int32_t i) const noexcept { return std::atomic_ref<float>(samples[i]).load(std::memory_order_relaxed); }
  void store(int32_t i, float value) noexcept {
    std::atomic_ref<float>(samples[i]).store(value, std::memory_order_relaxed);
  }

  float* samples = nullptr;  // 64-byte aligned, `length` elements
  int32_t length = 0;
  std::array<std::atomic<int32_t>, kClientCount> readerMarks{};

 private:
  SampleStorage() = default;
};
