/*
 * Keeps the row count of a parameter list in step with the rows that are shown, in two modes.
 * Before the first edit, rows stay where they were loaded: used rows are shown, and unused rows
 * are shown in order as free rows until used plus free rows reach the count. compactRows switches
 * once to the packed mode, where rows 0 .. value - 1 are shown and the others are cleared and
 * hidden; removeRow and insertRow then shift row contents through moveRow. The row callbacks run
 * only while rowsLive() holds, and markRowUsed holds back its count changes while a walk is open.
 */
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
        // With usedCount 3 and k 5, the first two unused rows are shown as free rows and every
        // later unused row is hidden; used rows are always shown.
        const bool free = usedCount + shownFree < k;
        if (showRow) showRow(i, used || free);
        if (!used && free) ++shownFree;
      }
    } else {
      for (int64_t i = 0; i < std::min<int64_t>(k, rows); ++i) {
        if (showRow) showRow(i, true);
      }
      // Rows past the count are cleared as well as hidden, so a row that is shown again later
      // starts out fresh.
      for (int64_t i = k; i < rows; ++i) {
        if (clearRow) clearRow(i);
        if (showRow) showRow(i, false);
      }
    }
  }
  // The rows are updated above even when the value stays the same; only a real change marks the
  // parameter changed.
  if (equals(value, v)) return false;
  storeValue(&value, v);
  markChanged(-1);
  return true;
}

void PListManager::markRowUsed(int64_t row) {
  if (compacted) {
    // In packed mode only the count matters: marking row 4 raises a count of 3 to 5, and a count
    // already noted during a walk counts as reached.
    if (row >= std::max<long long>(value, walkValue)) raiseValueTo(row + 1);
    return;
  }
  // Rows out of range and rows already marked change nothing, so marking a row twice counts it
  // once.
  if (row < 0 || row >= static_cast<int64_t>(rowUsed.size())) return;
  auto& mark = rowUsed[static_cast<std::size_t>(row)];
  if (mark != 0) return;
  mark = 1;
  ++usedCount;
  // The count never drops here: it becomes the larger of the used rows and the present value.
  raiseValueTo(std::max<long long>(usedCount, value));
}

void PListManager::raiseValueTo(long long v) {
  // Outside a walk the new count is applied at once.
  if (!walking) {
    setValue(v);
    return;
  }
  walkValue = std::max(walkValue, v);
}

void PListManager::beginRowWalk() noexcept {
  walking = true;
  // -1 means nothing noted, so endRowWalk leaves the value alone when no row was marked during the
  // walk.
  walkValue = -1;
}

void PListManager::endRowWalk() {
  walking = false;
  const long long noted = walkValue;
  walkValue = -1;
  if (noted >= 0) setValue(noted);
}

void PListManager::compactRows() {
  // compacted is set before the final setValue, so that call takes the packed branch, showing rows
  // 0 .. placed - 1 and clearing the rest.
  compacted = true;
  int64_t placed = 0;
  int64_t fresh = 0;
  const long long wanted = std::max<long long>(value, minimum);
  // Example: rowUsed [0,1,0,1], usedCount 2 and value 3: row 0 becomes a fresh row, row 1 stays,
  // row 2 is skipped, row 3 moves to row 2 and its old place is cleared and hidden; placed ends at
  // 3.
  for (int64_t j = 0; j < static_cast<int64_t>(rowUsed.size()); ++j) {
    if (rowUsed[static_cast<std::size_t>(j)] != 0) {
      if (placed < j) {
        if (moveRow) moveRow(j, placed);
        if (showRow) showRow(placed, true);
        if (clearRow) clearRow(j);
        if (showRow) showRow(j, false);
      }
      ++placed;
    } else if (usedCount + fresh < wanted) {
      if (showRow) showRow(j, true);
      ++fresh;
      ++placed;
    }
  }
  setValue(placed);
}

void PListManager::removeRow(GuiIndex g, int64_t p) {
  if (!isGuiFlagSet(g) || value <= minimum || p < firstRemovableRow || p >= value) return;
  // Packing first means the shifts below work on rows 0 .. value - 1.
  if (!compacted) compactRows();
  const int64_t count = value;
  // Moving from the front toward the end copies each row before its place is overwritten.
  for (int64_t i = p + 1; i < count; ++i) {
    if (moveRow) moveRow(i, i - 1);
    if (showRow) showRow(i - 1, true);
  }
  setInt64AndTrigger(count - 1);
  // The last row is taken from the stored value rather than from count - 1.
  const int64_t last = value;
  if (clearRow) clearRow(last);
  if (showRow) showRow(last, false);
}

void PListManager::insertRow(GuiIndex g, int64_t p) {
  if (!isGuiFlagSet(g) || value >= maximum || p < 0 || p > value) return;
  if (!compacted) compactRows();
  const int64_t count = value;
  // Moving from the end down copies each row before it is overwritten; with count 3 and p 1, row 2
  // goes to 3, then row 1 to 2.
  for (int64_t v = count; v > p; --v) {
    if (moveRow) moveRow(v - 1, v);
    if (showRow) showRow(v, true);
  }
  setInt64AndTrigger(count + 1);
  // Row p still holds its old contents, now copied to p + 1, so it is cleared after the count
  // rises.
  if (clearRow) clearRow(p);
  if (showRow) showRow(p, true);
}
