#include "params/names/HelpTextTable.h"

namespace {

// One help row: the id's text and publish flag. Each id occurs once.
struct HelpTextRow {
  uint16_t id;
  uint8_t flag;
  const char* text;
};

#include "params/names/HelpTextRows.inc"

}  // namespace

void HelpTextTable::fill() noexcept {
  // Step 1: preset, so that nothing of an earlier content survives.
  for (uint32_t id = 0; id < kSlotCount; ++id) {
    texts[id] = kEmptyText;
    shown[id] = 0;
  }
  // Step 2: the rows; no id repeats, so their order does not matter.
  for (const HelpTextRow& row : kHelpTextRows) {
    texts[row.id] = row.text;
    shown[row.id] = row.flag;
  }
}
