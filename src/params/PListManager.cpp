#include "params/PListManager.h"

#include <algorithm>
#include <utility>

#include "app/ApplicationRoot.h"

PListManager::PListManager(ApplicationRoot* owner, char* guiTextBuffers, int id, int64_t minimum, int64_t maximum,
                           int64_t scale, int64_t defaultValue, const IniKeyRecord& keys, const NameRecord& section,
                           const NameRecord& name, const LabelRecord& labels, int firstRemovableRow,
                           ClearRow clearRow, MoveRow moveRow, ShowRow showRow)
    : PInt(owner, guiTextBuffers, id, minimum, maximum, scale, defaultValue, keys, section, name, labels),
      firstRemovableRow(firstRemovableRow),
      clearRow(std::move(clearRow)),
      moveRow(std::move(moveRow)),
      showRow(std::move(showRow)),
      rowUsed(static_cast<std::size_t>(std::max<int64_t>(maximum, 0)), 0),
      usedCount(firstRemovableRow) {
  typeCode = ParamType::kListManager;
}

bool PListManager::rowsLive() const noexcept {
  return owner != nullptr && owner->ready.load(std::memory_order_acquire);
}

bool PListManager::setValue(long long v) {
  v = clamp(v);
  const long long k = std::max<long long>(v, minimum);
  const auto rows = static_cast<int64_t>(rowUsed.size());
  if (rowsLive()) {
    if (!compacted) {
      long long shownFree = 0;
      for (int64_t i = 0; i < rows; ++i) {
        const bool used = rowUsed[static_cast<std::size_t>(i)] != 0;
        const bool free = usedCount + shownFree < k;
        if (showRow) showRow(i, used || free);
        if (!used && free) ++shownFree;
      }
    } else {
      for (int64_t i = 0; i < std::min<int64_t>(k, rows); ++i) {
        if (showRow) showRow(i, true);
      }
      for (int64_t i = k; i < rows; ++i) {
        if (clearRow) clearRow(i);
        if (showRow) showRow(i, false);
      }
    }
  }
  if (equals(value, v)) return false;
  storeValue(&value, v);
  markChanged(-1);
  return true;
}

void PListManager::markRowUsed(int64_t row) {
  if (compacted) {
    if (row >= value) setValue(row + 1);
    return;
  }
  if (row < 0 || row >= static_cast<int64_t>(rowUsed.size())) return;
  auto& mark = rowUsed[static_cast<std::size_t>(row)];
  if (mark != 0) return;
  mark = 1;
  ++usedCount;
  setValue(std::max<long long>(usedCount, value));
}
