#include "params/names/HelpTextTable.h"

void HelpTextTable::fill() noexcept {
  for (uint32_t id = 0; id < kSlotCount; ++id) {
    texts[id] = "";
    shown[id] = 0;
  }
}
