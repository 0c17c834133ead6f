#pragma once

#include <cstdint>

// The help texts that the widget declaration script publishes, one slot per
// parameter or control id below kSlotCount. The table owns no string: every
// slot refers to a constant of the program (the empty string where there is no
// help). Filled once per server start, before any server thread exists; read
// afterwards by any number of web threads without a lock.
struct HelpTextTable {
  static constexpr uint32_t kSlotCount = 12000;

  const char* texts[kSlotCount];
  uint8_t shown[kSlotCount];

  // Presets every slot to the empty text and flag 0, then applies the rows.
  void fill() noexcept;
  // The slot's text; the empty text for ids of kSlotCount or more (negative
  // ids arrive here as large unsigned numbers). Never null.
  const char* text(uint32_t id) const noexcept { return id < kSlotCount ? texts[id] : ""; }
  // The slot's publish flag (0 or 1); 0 for ids outside the table.
  uint8_t isShown(uint32_t id) const noexcept { return id < kSlotCount ? shown[id] : 0; }
};
