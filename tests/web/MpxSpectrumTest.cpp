#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "audio/BlackmanHarris.h"
#include "params/PMpx.h"
#include "params/ParamTestSupport.h"
#include "platform/RealFft.h"
#include "web/DisplayTestSupport.h"
#include "web/RenderMpxSpectrum.h"
#include "web/TraceColumn.h"

namespace {

using Words = std::array<uint16_t, 6>;

struct MpxFixture : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_TRUE(RealFft::build()); }
  void SetUp() override {
    history.historyRate = 192000.0f;
    tables.spectrum = &spectrum;
    display = std::make_unique<PMpx>(&harness.root, harness.buffers(), &history);
  }
  Words column(int x) const {
    int32_t top[3], bottom[3];
    columnBands(tables, x, top, bottom);
    uint16_t w[6];
    encodeTraceColumn(top, bottom, w);
    return {w[0], w[1], w[2], w[3], w[4], w[5]};
  }
  // The topmost row any visible layer marks, and the columns where it lies.
  int32_t topRow(int columns, int& from, int& to) const {
    int32_t top = 9999;
    for (int x = 0; x < columns; ++x) {
      for (int layer = 1; layer < 4; ++layer) top = std::min(top, tables.columnMin[layer][x]);
    }
    from = -1;
    for (int x = 0; x < columns; ++x) {
      for (int layer = 1; layer < 4; ++layer) {
        if (tables.columnMin[layer][x] == top) {
          if (from < 0) from = x;
          to = x;
        }
      }
    }
    return top;
  }

  ParamHarness harness;
  OldSamples history;
  BlackmanHarris spectrum{FftWorkspace{}};
  DisplayTableStore store{OldSamples::kMaximumCapacity};
  DisplayTables& tables = store.tables();
  std::unique_ptr<PMpx> display;
};

float sine(int32_t i, double bin) { return static_cast<float>(32767.0 * std::sin(2.0 * M_PI * bin * i / 8192.0)); }

TEST_F(MpxFixture, SilenceLiesOnTheLowestRows) {
  fillHistory(history, 24000, [](int32_t) { return 1e-11f; }, 12000);
  ASSERT_EQ(renderMpxSpectrum(tables, 29, 0.0f, 1024, 100, *display), 1024);
  for (int x = 0; x < 1023; ++x) ASSERT_EQ(column(x), (Words{99, 99, 99, 100, 100, 100})) << x;
  EXPECT_EQ(column(1023), (Words{9999, 9999, 99, 100, 100, 100}));
}

TEST_F(MpxFixture, ColumnsFollowTheBinCount) {
  fillHistory(history, 24000, [](int32_t) { return 0.0f; }, 12000);
  EXPECT_EQ(renderMpxSpectrum(tables, 3, 0.0f, 1024, 400, *display), 1024);  // 2645 bins
  EXPECT_EQ(renderMpxSpectrum(tables, 3, 0.0f, 500, 400, *display), 500);
  display->value = -1024.0f;  // 330 bins
  EXPECT_EQ(renderMpxSpectrum(tables, 3, 0.0f, 1024, 400, *display), 331);
  // Every mark stays inside the returned columns and the height.
  for (int x = 331; x < 1028; ++x) EXPECT_EQ(column(x), (Words{9999, 9999, 9999, 10000, 10000, 10000}));
}

TEST_F(MpxFixture, SinePeaksInItsColumn) {
  fillHistory(history, 24000, [](int32_t i) { return sine(i, 400.0); }, 20000);
  ASSERT_EQ(renderMpxSpectrum(tables, 29, 0.0f, 1024, 100, *display), 1024);
  int from = 0, to = 0;
  EXPECT_LE(topRow(1024, from, to), 8);
  EXPECT_GE(from, 154);
  EXPECT_LE(to, 156);
}

TEST_F(MpxFixture, WindowAcrossTheRingEndWraps) {
  // One signal stored twice: first in one piece, then rotated so that the
  // window (ending 256 samples before the client's refresh position) crosses
  // the end of the ring. The two pictures are the same.
  auto signal = [](int32_t i) { return sine(i, 123.4) + sine(i, 777.0) * 0.01f; };
  fillHistory(history, 24000, signal, 20000);
  renderMpxSpectrum(tables, 29, 0.0f, 1024, 300, *display);
  std::vector<Words> straight;
  for (int x = 0; x < 1024; ++x) straight.push_back(column(x));
  const int32_t shift = 24000 - 20000 + 256 + 4000;  // the window starts 4000 samples before the ring end
  fillHistory(history, 24000, [&](int32_t i) { return signal(((i - shift) % 24000 + 24000) % 24000); },
              (20000 + shift) % 24000);
  renderMpxSpectrum(tables, 29, 0.0f, 1024, 300, *display);
  for (int x = 0; x < 1024; ++x) ASSERT_EQ(column(x), straight[static_cast<std::size_t>(x)]) << x;
}

TEST_F(MpxFixture, FrozenHistoryReusesTheLastSamples) {
  fillHistory(history, 24000, [](int32_t i) { return sine(i, 400.0); }, 20000);
  renderMpxSpectrum(tables, 29, 0.0f, 1024, 100, *display);
  // The transform overwrote the copy; restore the samples it was made from.
  fillHistory(history, 24000, [](int32_t i) { return sine(i, 400.0); }, 20000);
  SampleStorage* pinned = history.pinStorage(29);
  history.copyRecent(pinned, 20000 - 256, tables.waveSamples, 8192);
  history.unpinStorage(29, pinned);
  fillHistory(history, 24000, [](int32_t) { return 0.0f; }, 20000);
  history.frozen = true;
  renderMpxSpectrum(tables, 29, 0.0f, 1024, 100, *display);
  history.frozen = false;
  int from = 0, to = 0;
  EXPECT_LE(topRow(1024, from, to), 8);  // the sine, not the silence now in the ring
}

TEST_F(MpxFixture, UnsupportedCountsDrawNothing) {
  fillHistory(history, 24000, [](int32_t) { return 0.0f; }, 12000);
  display->value = -1000.0f;  // not a power of two
  EXPECT_EQ(renderMpxSpectrum(tables, 29, 0.0f, 1024, 100, *display), 0);
  display->value = -16384.0f;  // above 8192
  EXPECT_EQ(renderMpxSpectrum(tables, 29, 0.0f, 1024, 100, *display), 0);
  display->value = -8192.0f;
  fillHistory(history, 8192 + 255, [](int32_t) { return 0.0f; }, 100);  // n + 256 above the capacity
  EXPECT_EQ(renderMpxSpectrum(tables, 29, 0.0f, 1024, 100, *display), 0);
  fillHistory(history, 24000, [](int32_t) { return 0.0f; }, 12000);
  tables.spectrum = nullptr;
  EXPECT_EQ(renderMpxSpectrum(tables, 29, 0.0f, 1024, 100, *display), 0);
}

}  // namespace
