#pragma once

#include <cstdint>

// The help texts that the widget declaration script publishes, one slot per
// parameter or control id below kSlotCount. The table owns no string: every
// slot refers to a constant of the program (kEmptyText where there is no
// help). Filled once per server start, before any server thread exists; read
// afterwards by any number of web threads without a lock.
struct HelpTextTable {
  static constexpr uint32_t kSlotCount = 12000;
  // The one empty text: every slot without help and every id outside the table.
  static constexpr char kEmptyText[1] = "";

  const char* texts[kSlotCount];
  uint8_t shown[kSlotCount];

  // Presets every slot to kEmptyText and flag 0, then applies the rows of this
  // system's settings pages. Needs no earlier initialisation of the table.
  void fill() noexcept;
  // The slot's text; kEmptyText for ids of kSlotCount or more (negative ids
  // arrive here as large unsigned numbers). Never null.
  const char* text(uint32_t id) const noexcept { return id < kSlotCount ? texts[id] : kEmptyText; }
  // The slot's publish flag (0 or 1); 0 for ids outside the table.
  uint8_t isShown(uint32_t id) const noexcept { return id < kSlotCount ? shown[id] : 0; }
};
