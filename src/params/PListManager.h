#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "params/PInt.h"

// An integer that is the number of visible rows of a list of parameter rows
// (the destination slots). It shows and hides the rows through three row
// operations bound at construction; they run only while the root is ready.
class PListManager : public PInt {
 public:
  using ClearRow = std::function<void(int64_t row)>;
  using MoveRow = std::function<void(int64_t from, int64_t to)>;
  using ShowRow = std::function<void(int64_t row, bool shown)>;

  PListManager(ApplicationRoot* owner, char* guiTextBuffers, int id, int64_t minimum, int64_t maximum,
               int64_t scale, int64_t defaultValue, const IniKeyRecord& keys, const NameRecord& section,
               const NameRecord& name, const LabelRecord& labels, int firstRemovableRow, ClearRow clearRow,
               MoveRow moveRow, ShowRow showRow);

  // Clamps v to [minimum, maximum], shows and hides the rows (also when the
  // value does not change), then stores v.
  bool setValue(long long v) override;
  bool isChoiceLike() const override { return typeCode == ParamType::kListManager; }

  // Notes that row i holds a destination that was set up: before the first
  // edit the row is counted as used and the count raised to at least the
  // used rows; afterwards the count is raised to i + 1 when it is not above i.
  void markRowUsed(int64_t row);
  // A page walk over all rows brackets them with these: meanwhile the count
  // that markRowUsed raises is only noted, and set once when the walk ends.
  // Setting it shows and hides (and, once compacted, resets) rows, which
  // would consume the change marks of rows the walk has not read yet.
  void beginRowWalk() noexcept;
  void endRowWalk();

  // Client g removes row p: the rows behind it move down one place and the
  // last one is reset and hidden. Ignored unless g may change the list, the
  // count is above the minimum and firstRemovableRow <= p < count.
  void removeRow(GuiIndex g, int64_t p);
  // Client g inserts a fresh row at p (p = count appends): the rows from p on
  // move up one place and row p is reset and shown. Ignored unless g may
  // change the list, the count is below the maximum and 0 <= p <= count.
  void insertRow(GuiIndex g, int64_t p);
  // The one-time packing that the first edit runs: used rows move down in
  // their order, unused rows before them are taken as fresh rows while the
  // count allows, and the list is compacted from then on.
  void compactRows();

  int firstRemovableRow;
  ClearRow clearRow;
  MoveRow moveRow;
  ShowRow showRow;
  std::vector<uint8_t> rowUsed;  // maximum bytes; rows are never unmarked
  int64_t usedCount;
  bool compacted = false;  // true: the active rows are 0 .. value - 1

 private:
  bool rowsLive() const noexcept;
  void raiseValueTo(long long v);

  bool walking = false;
  long long walkValue = -1;  // the count noted during a walk; -1 for none
};
