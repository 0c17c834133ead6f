#pragma once

#include <array>
#include <atomic>
#include <cstddef>

using GuiIndex = int;

inline constexpr int kGuiIndexCount = 31;
inline constexpr GuiIndex kGeneralGuiIndex = 30;  // the program's own passes

// One flag per GuiIndex. Writers only set flags; each consumer reads and clears
// its own index. A set racing with the consumer's clear may be seen only at the
// next change, which the protocol accepts.
class GuiFlags {
 public:
  explicit GuiFlags(bool initial = false) noexcept {
    for (auto& f : flags) f.store(initial, std::memory_order_relaxed);
  }

  // The change-marking rule: -1 marks all; any other g below 3 marks 0, 1 and 2;
  // otherwise g and its pair partner (odd g with g + 1, even g with g - 1);
  // index 30 is marked in every case.
  void mark(GuiIndex g) noexcept {
    if (g == -1) {
      setAll();
      return;
    }
    if (g < 3) {
      set(0);
      set(1);
      set(2);
    } else if (g < kGeneralGuiIndex) {
      set(g);
      set((g & 1) != 0 ? g + 1 : g - 1);
    }
    set(kGeneralGuiIndex);
  }

  void setAll() noexcept {
    for (auto& f : flags) f.store(true, std::memory_order_release);
  }

  // Reads and clears flag g; an index outside 0..30 answers false.
  bool take(GuiIndex g) noexcept {
    if (g < 0 || g >= kGuiIndexCount) return false;
    return flags[static_cast<std::size_t>(g)].exchange(false, std::memory_order_acq_rel);
  }

  bool isSet(GuiIndex g) const noexcept {
    if (g < 0 || g >= kGuiIndexCount) return false;
    return flags[static_cast<std::size_t>(g)].load(std::memory_order_acquire);
  }

 private:
  void set(GuiIndex g) noexcept { flags[static_cast<std::size_t>(g)].store(true, std::memory_order_release); }

  std::array<std::atomic<bool>, kGuiIndexCount> flags;
};
