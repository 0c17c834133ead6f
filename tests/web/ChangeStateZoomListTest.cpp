/*
 * Tests for the per-view change marks, the wave zoom step and its span limits, the list manager's
 * row edits and compaction, the peak read over a recent stretch of the sample ring, the per-client
 * wait for GUI data, and removing a live output row. Each test builds its own root, model or
 * history, so no state passes between tests. RowList hands a PListManager three callbacks that
 * write into its content and shown vectors, so the tests watch row moves, resets and visibility
 * through those two vectors.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "app/ApplicationRoot.h"
#include "audio/OldSamples.h"
#include "params/PListManager.h"
#include "params/PWave.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"
#include "settings/AppliedSettings.h"
#include "settings/ApplySettings.h"
#include "settings/FakeApplyTarget.h"
#include "settings/SettingsTestSupport.h"
#include "web/ParamChangedForGui.h"
#include "web/RingPeak.h"
#include "support/Eventually.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since start; duration_cast truncates, so 149.9 ms reads as 149.
long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A list manager over 100 recorded rows: each row holds a content number (0 =
// reset) and a shown flag.
struct RowList {
  // The callbacks reset a row's content to 0, copy a row's content from one slot to another and
  // set a row's shown flag, so content and shown mirror every row operation the list performs.
  RowList() {
    list = std::make_unique<PListManager>(
        &harness.root, harness.buffers(), 6998, 1, 100, 1000, 1, IniKeyRecord("tsynNofO"), NameRecord("s"),
        NameRecord("Number of active outputs"), LabelRecord("Tessaryn targets"), 0,
        [this](int64_t row) { content[static_cast<size_t>(row)] = 0; },
        [this](int64_t from, int64_t to) { content[static_cast<size_t>(to)] = content[static_cast<size_t>(from)]; },
        [this](int64_t row, bool on) { shown[static_cast<size_t>(row)] = on; });
  }
  // Rows 0 .. n - 1 hold 1 .. n, already compacted.
  void fill(int n) {
    for (int i = 0; i < n; ++i) content[static_cast<size_t>(i)] = i + 1;
    // Marked compacted before the count is set, so the next edit does not first run the compaction
    // of marked rows that FirstEditCompactsTheMarkedRows checks.
    list->compacted = true;
    list->setValue(n);
  }
  std::vector<int> live() const {
    std::vector<int> rows;
    // Only the first getValue() slots count as live; slots past the count may still hold stale
    // content.
    for (int64_t i = 0; i < list->getValue(); ++i) rows.push_back(content[static_cast<size_t>(i)]);
    return rows;
  }

  ParamHarness harness;
  std::vector<int> content = std::vector<int>(100, 0);
  std::vector<bool> shown = std::vector<bool>(100, false);
  std::unique_ptr<PListManager> list;
};

}  // namespace

TEST(ChangeState, MarksArePerViewAndConsumedTogether) {
  ApplicationRoot root;
  TestParameters parameters;
  ParameterModel model(&parameters, &root);
  Param& p = *model.getParam(525);
  // A mark is per view: reading it for view 3 consumes it for 3 only, and view 4 still sees it.
  EXPECT_TRUE(paramChangedForGui(p, 3));
  EXPECT_FALSE(paramChangedForGui(p, 3));
  EXPECT_TRUE(paramChangedForGui(p, 4));
  p.markChanged(-1);
  p.setVisible(false);
  p.setGuiEnabled(false);
  p.markGuiDirty(7);
  // After three kinds of change and an explicit dirty mark, one query for view 7 consumes all of
  // them together, as the next two checks show.
  EXPECT_TRUE(paramChangedForGui(p, 7));
  EXPECT_FALSE(p.layoutChanged.isSet(7) || p.visibilityChanged.isSet(7) || p.changed.isSet(7));
  EXPECT_FALSE(paramChangedForGui(p, 7));
}

TEST(WaveZoom, FactorsSpansAndLimits) {
  // One step is a factor of about 1.0333 (0.2 to 0.20666666), two steps give its square 1.0677778,
  // and the factor for -10 is the reciprocal of +10 (1.388047 × 0.7204366 ≈ 1).
  EXPECT_FLOAT_EQ(waveZoomFactor(0), 1.0f);
  EXPECT_FLOAT_EQ(waveZoomFactor(2), 1.0677778f);
  EXPECT_FLOAT_EQ(waveZoomFactor(10), 1.388047f);
  EXPECT_FLOAT_EQ(waveZoomFactor(-10), 0.7204366f);

  ApplicationRoot root;
  TestParameters parameters;
  ParameterModel model(&parameters, &root);
  root.ready = true;
  root.model = &model;
  auto& wave = dynamic_cast<PWave&>(*model.getParam(10389));
  auto& follower = dynamic_cast<PWave&>(*model.getParam(10390));
  const struct {
    float span;
    int steps;
    float result;
  } cases[] = {{0.2f, 1, 0.20666666f}, {0.2f, -1, 0.19354840f}, {2.0f, 100, 10.0f}, {0.003f, -20, 0.0025f},
               {4.8f, 1, 6.4f}};
  for (const auto& c : cases) {
    wave.setValue(c.span);
    EXPECT_TRUE(wave.zoomBy(waveZoomFactor(c.steps)));
    EXPECT_FLOAT_EQ(wave.getValue(), c.result) << c.span << " x " << c.steps;
  }
  wave.setValue(6.4f);
  const float inward[] = {6.1935487f, 5.9937568f, 5.8004098f, 5.6132998f, 5.4322257f, 5.2569928f, 6.4f};
  for (float expected : inward) {
    wave.zoomBy(waveZoomFactor(-1));
    EXPECT_FLOAT_EQ(wave.getValue(), expected);
  }
  // The follower zooms its leader; both reset their display.
  wave.valueChanged[0] = false;
  EXPECT_TRUE(follower.zoomBy(waveZoomFactor(10)));
  EXPECT_FLOAT_EQ(wave.getValue(), 6.4f * waveZoomFactor(10));
  EXPECT_TRUE(wave.valueChanged[0].load());
  EXPECT_TRUE(follower.valueChanged[0].load());

  auto& mpx = dynamic_cast<PWave&>(*model.getParam(10251));
  const float before = mpx.getValue();
  // This display refuses a zoom: zoomBy returns false and the span stays as it was.
  EXPECT_FALSE(mpx.zoomBy(2.0f));
  EXPECT_EQ(mpx.getValue(), before);
}

TEST(ListEdits, RemoveInsertAndTheirChecks) {
  {
    RowList r;
    r.fill(3);
    // Removing row 1 of {1, 2, 3} copies the later row down, then resets and hides the freed slot
    // 2.
    r.list->removeRow(29, 1);
    EXPECT_EQ(r.live(), (std::vector<int>{1, 3}));
    EXPECT_EQ(r.content[2], 0);
    EXPECT_FALSE(r.shown[2]);
    r.list->removeRow(29, 1);  // the last one
    EXPECT_EQ(r.live(), (std::vector<int>{1}));
    r.list->removeRow(29, 0);  // at the minimum
    EXPECT_EQ(r.live(), (std::vector<int>{1}));
  }
  {
    RowList r;
    r.fill(3);
    // Positions at or past the count and negative ones are ignored, and firstRemovableRow = 1
    // protects row 0.
    for (int64_t p : {3, 7, -1}) r.list->removeRow(29, p);
    r.list->firstRemovableRow = 1;
    r.list->removeRow(29, 0);
    EXPECT_EQ(r.live(), (std::vector<int>{1, 2, 3}));
  }
  {
    RowList r;
    r.fill(2);
    r.list->insertRow(29, 2);  // append
    EXPECT_EQ(r.live(), (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(r.shown[2]);
    r.content[2] = 9;
    // Inserting at 0 shifts every row up one slot and leaves a reset row 0: {1, 2, 9} becomes {0,
    // 1, 2, 9}.
    r.list->insertRow(29, 0);
    EXPECT_EQ(r.live(), (std::vector<int>{0, 1, 2, 9}));
    r.list->insertRow(29, 5);  // beyond the count
    EXPECT_EQ(r.list->getValue(), 4);
  }
  {
    RowList r;
    r.fill(100);
    // At 100 rows an insert is refused; with the GUI flag off a removal is refused too.
    r.list->insertRow(29, 100);
    EXPECT_EQ(r.list->getValue(), 100);
    r.list->setGuiFlag(false);
    r.list->removeRow(29, 5);
    EXPECT_EQ(r.list->getValue(), 100);
  }
}

TEST(ListEdits, FirstEditCompactsTheMarkedRows) {
  {
    RowList r;
    for (int slot : {0, 4, 7}) {
      r.content[static_cast<size_t>(slot)] = slot + 10;
      r.list->markRowUsed(slot);
    }
    r.list->setValue(3);
    // The first edit compacts marked slots 0, 4 and 7 into rows 0 to 2 in order, resets slot 7,
    // then appends a reset row.
    r.list->insertRow(29, 3);
    EXPECT_TRUE(r.list->compacted);
    EXPECT_EQ(r.live(), (std::vector<int>{10, 14, 17, 0}));
    EXPECT_EQ(r.content[7], 0);
  }
  {
    RowList r;
    r.content[5] = 15;
    r.list->markRowUsed(5);
    r.list->setValue(3);
    // With one marked slot and a count of 3, compaction puts slot 5's content in the last live
    // row, leaves rows 0 and 1 reset, shows all three and hides slot 5.
    r.list->compactRows();
    EXPECT_EQ(r.live(), (std::vector<int>{0, 0, 15}));
    EXPECT_TRUE(r.shown[0] && r.shown[1] && r.shown[2]);
    EXPECT_FALSE(r.shown[5]);
  }
}

TEST(RingPeak, StretchWrapAndNaN) {
  OldSamples history;
  SampleStorage* storage = history.storage.load();
  const int32_t length = std::min(history.capacity.load(), storage->length);
  for (int32_t i = 0; i < length; ++i) storage->samples[i] = 0.0f;
  // With position 3000 and 1024 samples, the stretch ends at 2743 (257 behind the position) and
  // starts at 1720; the peak is the largest magnitude, so -32768 reads as 32768.
  history.publishedPosition.store(3000);
  EXPECT_EQ(ringPeak(&history, 29, 1024, 192000.0f), 0.0f);
  storage->samples[3000 - 256 - 1] = -32768.0f;
  EXPECT_EQ(ringPeak(&history, 29, 1024, 192000.0f), 32768.0f);
  storage->samples[3000 - 256] = 40000.0f;  // just past the stretch
  EXPECT_EQ(ringPeak(&history, 29, 1024, 192000.0f), 32768.0f);

  // Published position 756: the stretch runs from length - 524 over the ring's
  // end to position 499.
  history.publishedPosition.store(756);
  // From 756 the stretch is 524 samples before the ring's end plus positions 0 to 499, 1024 in
  // all; 500 and length - 525 lie just outside it.
  storage->samples[499] = 1000.0f;
  storage->samples[500] = 30000.0f;
  storage->samples[length - 525] = 30000.0f;
  EXPECT_EQ(ringPeak(&history, 29, 1024, 192000.0f), 1000.0f);
  // A NaN inside the stretch leaves the peak at 1000, while a NaN in its last sample makes the
  // result NaN.
  storage->samples[length - 1] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(ringPeak(&history, 29, 1024, 192000.0f), 1000.0f);
  storage->samples[499] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(ringPeak(&history, 29, 1024, 192000.0f)));
  EXPECT_EQ(storage->readerMarks[29].load(), 0);
}

TEST(WaitForGuiData, TimeOutSignalAndIndependentClients) {
  OldSamples history(true);
  auto start = Clock::now();
  // With no signal the wait gives up and returns false after about its 150 ms.
  EXPECT_FALSE(history.waitForGuiData(29, 150));
  EXPECT_GE(millisecondsSince(start), 140);

  // A signal given before the wait is taken at once: the wait would run 20 s
  // without it, the bound is half of that.
  history.dataEvent(29)->set();
  start = Clock::now();
  EXPECT_TRUE(history.waitForGuiData(29, 20000));
  EXPECT_LT(millisecondsSince(start), 10000);

  // One signal releases one of two waiters, whenever each of them began its
  // wait; the other goes on waiting until the next signal. Their own time
  // never runs out here.
  auto first = std::async(std::launch::async, [&] { return history.waitForGuiData(3, 120000); });
  auto second = std::async(std::launch::async, [&] { return history.waitForGuiData(3, 120000); });
  const auto done = [](std::future<bool>& waiter) {
    return waiter.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  history.dataEvent(3)->set();
  ASSERT_TRUE(eventually([&] { return done(first) || done(second); }));
  std::future<bool>& released = done(first) ? first : second;
  std::future<bool>& waiting = done(first) ? second : first;
  EXPECT_TRUE(released.get());
  // Given time to end too, the other does not (a later end only passes).
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  history.dataEvent(3)->set();
  EXPECT_TRUE(waiting.get());

  history.dataEvent(3)->set();
  // The signal is per client: client 4 still times out, and client 3 takes the pending signal at
  // once.
  EXPECT_FALSE(history.waitForGuiData(4, 50));
  EXPECT_TRUE(history.waitForGuiData(3, 50));
}

TEST(ListEdits, RemovingALiveRowStopsItsDestinationAtOnce) {
  SettingsParameters parameters;
  AppliedSettings applied;
  FakeApplyTarget target;
  ApplyContext context{parameters.settings, applied, parameters.config, target, {}};
  ParameterModelBindings bindings;
  bindings.clearAppliedDestination = [&](int64_t slot) { clearAppliedDestination(context, static_cast<int>(slot)); };
  bindings.copyAppliedDestination = [&](int64_t from, int64_t to) {
    copyAppliedDestination(context, static_cast<int>(from), static_cast<int>(to));
  };
  ApplicationRoot root;
  ParameterModel model(&parameters, &root, std::move(bindings));
  root.parameters = &parameters;
  root.model = &model;
  root.ready = true;
  const auto applyAll = [&] {
    model.runPageWalk(&ParameterModel::readGuiPages, &parameters);
    applySettings(context);
  };
  // Both rows get their three fields set, so the first applyAll creates one destination for each
  // row.
  for (int row : {0, 1}) {
    model.getParam(4217 + row)->setFromText(0, "1");
    model.getParam(4317 + row)->setFromText(0, row == 0 ? "192.0.2.10" : "192.0.2.11");
    model.getParam(4417 + row)->setFromText(0, "9000");
  }
  root.refreshGuiState(29);
  applyAll();
  ASSERT_EQ(target.commands.size(), 2u);
  const int32_t d0 = applied.destId[0];
  const int32_t d1 = applied.destId[1];
  // The target serves the two creation commands, which are then cleared so that only commands
  // caused by the removal are counted.
  target.serve();
  target.commands.clear();

  auto& list = dynamic_cast<PListManager&>(*model.getParam(6998));
  EXPECT_EQ(list.getValue(), 2) << list.usedCount << " " << int(list.rowUsed[0]) << int(list.rowUsed[1]) << list.compacted;
  // Removing row 0 at once sends one remove command for its destination, moves row 1's id into
  // slot 0 and leaves slot 1 empty.
  list.removeRow(29, 0);
  ASSERT_EQ(target.commands.size(), 1u);
  EXPECT_TRUE(target.commands[0].remove);
  EXPECT_EQ(target.commands[0].id, d0);
  EXPECT_EQ(applied.destId[0], d1);
  EXPECT_EQ(applied.destId[1], AppliedSettings::kNoDestination);
  // The applied state already matches the list, so a further apply sends no new command.
  applyAll();
  EXPECT_EQ(target.commands.size(), 1u);
}
