#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "params/PWave.h"
#include "params/ParamTestSupport.h"
#include "web/DisplayTestSupport.h"
#include "web/RenderWaveDisplay.h"
#include "web/TraceColumn.h"

namespace {

using Words = std::array<uint16_t, 6>;
const Words kBlank{9999, 9999, 9999, 10000, 10000, 10000};
constexpr int32_t kRing = 200000;

struct WaveDisplayFixture : ::testing::Test {
  void SetUp() override {
    history.historyRate = 192000.0f;
    second.historyRate = 192000.0f;
    leader = std::make_unique<PWave>(&harness.root, harness.buffers(), 10389, &history, nullptr, 0.2f, true, true, 0,
                                     IniKeyRecord(""), NameRecord(""), NameRecord(""));
    follower = std::make_unique<PWave>(&harness.root, harness.buffers(), 10390, &second, leader.get(), 0.2f, true,
                                       true, 1, IniKeyRecord(""), NameRecord(""), NameRecord(""));
    scope = std::make_unique<PWave>(&harness.root, harness.buffers(), 10252, &second, nullptr, 0.025f, true, false,
                                    0, IniKeyRecord(""), NameRecord(""), NameRecord(""));
  }
  Words column(int x) const {
    int32_t top[3], bottom[3];
    columnBands(tables, x, top, bottom);
    uint16_t w[6];
    encodeTraceColumn(top, bottom, w);
    return {w[0], w[1], w[2], w[3], w[4], w[5]};
  }
  bool blank(int width) const {
    for (int x = 0; x < width + 4; ++x) {
      if (column(x) != kBlank) return false;
    }
    return *tables.displayScroll == 0 && *tables.displayFirstColumn == 0;
  }

  ParamHarness harness;
  OldSamples history;
  OldSamples second;
  DisplayTableStore store{OldSamples::kMaximumCapacity};
  DisplayTables& tables = store.tables();
  std::unique_ptr<PWave> leader, follower, scope;
};

TEST_F(WaveDisplayFixture, ShortHistoryGivesABlankPictureAndAsksForMore) {
  // Something drawn before must not show through (another display's picture).
  fillHistory(history, kRing, [](int32_t i) { return i % 2 ? 30000.0f : -30000.0f; }, 100000);
  renderWaveDisplay(tables, 29, 0.0f, 640, 200, *leader, true);
  ASSERT_FALSE(blank(640));
  renderWaveDisplay(tables, 29, 0.0f, 640, 200, *scope, true);  // the second history has its first size
  EXPECT_TRUE(blank(640));
  EXPECT_GT(second.requestedCapacity.load(), second.capacity.load());
}

TEST_F(WaveDisplayFixture, SlotBeyondThirtyGivesABlankPicture) {
  fillHistory(second, kRing, [](int32_t) { return 20000.0f; }, 100000);
  renderWaveDisplay(tables, 30, 0.0f, 100, 100, *follower, true);
  EXPECT_TRUE(blank(100));
  EXPECT_EQ(follower->windowOffset[30], 0.0f);
}

TEST_F(WaveDisplayFixture, LongWindowEnds256BeforeTheCapturedEnd) {
  const int32_t end = 100000;
  // The newest sample of the window is the only one above zero.
  fillHistory(history, kRing, [&](int32_t i) { return i == end - 257 ? 32768.0f : 0.0f; }, end);
  renderWaveDisplay(tables, 29, 0.0f, 640, 100, *leader, true);
  EXPECT_EQ(*tables.displayFirstColumn, 0);
  EXPECT_EQ(*tables.displayScroll, 636);
  int32_t top = 9999;
  for (int layer = 1; layer < 4; ++layer) top = std::min(top, tables.columnMin[layer][639]);
  EXPECT_LE(top, 14);  // the spike reaches the top margin in the last column
  EXPECT_EQ(leader->windowOffset[29], 0.0f);
}

TEST_F(WaveDisplayFixture, ShortWindowCentresOnTheLargestSmoothedValue) {
  const int32_t end = 20000;
  fillHistory(second, kRing, [](int32_t i) { return i >= 8000 && i < 8400 ? 10000.0f : 0.0f; }, end);
  scope->setValue(0.02f);  // 3840 samples: below the live threshold
  scope->alignTrigger(5, 0.0f, 3840);
  // The smoothed level peaks at the bump's end; the window ends 1920 samples later.
  const float windowEnd = static_cast<float>(end) - scope->windowOffset[5] * 192000.0f;
  EXPECT_NEAR(windowEnd, 8399.0f + 1920.0f, 20.0f);
  EXPECT_EQ(second.triggerPosition[5], end - 3840 - 256);
  // Between the live threshold and 0.1 s no search runs: the previous search
  // end is the trigger, or the new one when the previous lies half the ring away.
  scope->setValue(0.08f);
  second.startPosition[5] = 40000;
  scope->alignTrigger(5, 0.0f, 15360);
  EXPECT_FLOAT_EQ(scope->windowOffset[5] * 192000.0f, 40000.0f - (7680.0f + 15904.0f));
  second.startPosition[5] = 10000;
  scope->alignTrigger(5, 0.0f, 15360);
  EXPECT_FLOAT_EQ(scope->windowOffset[5] * 192000.0f, 15360.0f + 256.0f - 7680.0f);
}

TEST_F(WaveDisplayFixture, FollowerShowsTheLeadersOffset) {
  fillHistory(history, kRing, [](int32_t) { return 0.0f; }, 100000);
  fillHistory(second, kRing, [](int32_t) { return 0.0f; }, 100000);
  leader->windowOffset[6] = 0.0125f;
  follower->alignTrigger(6, 0.0f, 38400);  // the same client: the follower's slot 7, the leader's 6
  EXPECT_FLOAT_EQ(follower->windowOffset[7], 0.0125f);
}

TEST_F(WaveDisplayFixture, SmallAdvanceRedrawsOnlyTheNewColumns) {
  const int32_t end = 100000;
  fillHistory(history, kRing, [](int32_t i) { return static_cast<float>(i % 1000) * 20.0f; }, end);
  renderWaveDisplay(tables, 3, 0.0f, 2048, 300, *leader, false);
  EXPECT_EQ(*tables.displayFirstColumn, 0);  // nothing known yet: the whole picture
  // 1920 new samples of a 38400-sample window: about 5 % of the columns.
  history.startPosition[3] = end + 1920;
  history.writePosition = end + 1920;
  renderWaveDisplay(tables, 3, 0.0f, 2048, 300, *leader, false);
  EXPECT_GT(*tables.displayFirstColumn, 1900);
  EXPECT_LT(*tables.displayFirstColumn, 1950);
  EXPECT_NEAR(*tables.displayScroll, 2048 - *tables.displayFirstColumn, 4);
  // No advance since: the whole picture again.
  renderWaveDisplay(tables, 3, 0.0f, 2048, 300, *leader, false);
  EXPECT_EQ(*tables.displayFirstColumn, 0);
  // Another client keeps its own window state; the history's poll position is shared.
  history.startPosition[5] = end + 500;
  renderWaveDisplay(tables, 5, 0.0f, 2048, 300, *leader, false);
  EXPECT_EQ(history.previousStart[3], end + 1920);  // window ends, as offsets from the captured end
  EXPECT_EQ(history.previousStart[5], end + 500);
  EXPECT_EQ(history.lastPollPosition, end + 1920);
}

}  // namespace
