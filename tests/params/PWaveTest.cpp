#include "params/PWave.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/OldSamples.h"
#include "params/PMpx.h"
#include "params/ParamTestSupport.h"

namespace {

struct WaveFixture : ::testing::Test {
  void SetUp() override {
    history.historyRate = 192000.0f;
    leader = std::make_unique<PWave>(&harness.root, harness.buffers(), 10389, &history, nullptr, 0.2f, true, true, 0,
                                     IniKeyRecord("ScInTilt"), NameRecord("Input sound card"),
                                     NameRecord("Tilt correction - waveform display"));
    follower = std::make_unique<PWave>(&harness.root, harness.buffers(), 10390, &history, leader.get(), 0.2f, true,
                                       true, 1, IniKeyRecord(""), NameRecord("Input sound card"), NameRecord(""));
  }
  void advance(int client, int by) {
    history.startPosition[static_cast<std::size_t>(client)] =
        (history.startPosition[static_cast<std::size_t>(client)] + by) % history.capacity;
  }

  ParamHarness harness;
  OldSamples history;
  std::unique_ptr<PWave> leader;
  std::unique_ptr<PWave> follower;
};

}  // namespace

TEST_F(WaveFixture, ParsingAndTexts) {
  EXPECT_FLOAT_EQ(leader->parseText(0, "100"), 10.0f);
  EXPECT_FLOAT_EQ(leader->parseText(0, "0"), 0.0025f);
  EXPECT_FLOAT_EQ(leader->fromNormalized(0, 1.0f), 10.0f);
  EXPECT_EQ(leader->displayText(), "0.20000");
  EXPECT_TRUE(leader->isSaveable());
  EXPECT_EQ(follower->valueText(0), "");  // not saved: no value text
  EXPECT_FALSE(leader->setValue(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(leader->setFromText(0, "nan"));
  EXPECT_FLOAT_EQ(leader->value, 0.2f);
  // The follower shows the leader's window.
  leader->setValue(0.5f);
  EXPECT_FLOAT_EQ(follower->getValue(), 0.5f);
}

TEST_F(WaveFixture, NewDataByThresholdAndWindowChange) {
  leader->setValue(0.0f);  // threshold 0: any advance counts
  leader->hasNewData(4, 0);  // first query: the window is new for this client
  for (int g = 0; g < kGuiIndexCount; ++g) leader->takeChanged(g);
  leader->hasNewData(4, 0);
  EXPECT_FALSE(leader->takeChanged(4));
  advance(4, 1);
  EXPECT_TRUE(leader->hasNewData(4, 0));
  EXPECT_TRUE(leader->takeChanged(4));
  EXPECT_TRUE(leader->takeChanged(3));  // the pair partner

  // 0.2 s is held to 1/30 s: 6399 samples at 192 kHz.
  leader->setValue(0.2f);
  leader->hasNewData(4, 0);
  for (int g = 0; g < kGuiIndexCount; ++g) leader->takeChanged(g);
  advance(4, 6399);
  leader->hasNewData(4, 0);
  EXPECT_FALSE(leader->takeChanged(4));
  advance(4, 1);
  leader->hasNewData(4, 0);
  EXPECT_TRUE(leader->takeChanged(4));

  // A changed window reports new data without samples.
  leader->setValue(0.3f);
  for (int g = 0; g < kGuiIndexCount; ++g) leader->takeChanged(g);
  leader->hasNewData(4, 0);
  EXPECT_TRUE(leader->takeChanged(4));
}

TEST_F(WaveFixture, MpxThresholdForItsSampleWindow) {
  PMpx mpx(&harness.root, harness.buffers(), &history);
  EXPECT_EQ(mpx.typeCode, ParamType::kMpx);
  EXPECT_EQ(mpx.id, 10251);
  EXPECT_FLOAT_EQ(mpx.getValue(), -8192.0f);
  advance(6, 7000);
  mpx.hasNewData(6, 0);  // a new client: data due once the history advanced past the threshold
  EXPECT_TRUE(mpx.takeChanged(6));
  for (int g = 0; g < kGuiIndexCount; ++g) mpx.takeChanged(g);
  advance(6, 6399);
  mpx.hasNewData(6, 0);
  EXPECT_FALSE(mpx.takeChanged(6));
  advance(6, 1);
  mpx.hasNewData(6, 0);
  EXPECT_TRUE(mpx.takeChanged(6));
  EXPECT_EQ(mpx.takeDataPosition(6), 0);
  EXPECT_TRUE(mpx.isActive());
}

TEST_F(WaveFixture, FollowerRepeatsTheLeaderForThreeQueries) {
  leader->hasNewData(3, 0);
  leader->hasNewData(3, 0);  // window already seen: the decision is "no new data"
  for (int g = 0; g < kGuiIndexCount; ++g) follower->takeChanged(g);
  advance(4, 50000);  // the follower's own slot advanced a lot
  follower->hasNewData(3, 0);  // first query also sees its own window as new
  for (int g = 0; g < kGuiIndexCount; ++g) follower->takeChanged(g);
  follower->hasNewData(3, 0);
  follower->hasNewData(3, 0);
  EXPECT_FALSE(follower->takeChanged(4));  // three repeats of "no new data"
  follower->hasNewData(3, 0);              // fourth: its own decision
  EXPECT_TRUE(follower->takeChanged(4));
}

TEST_F(WaveFixture, AcceptSamplesRaisesTheRequestedCapacity) {
  history.requestedCapacity = 0;
  // 1000 samples (within 0.1 s) + 65536 + trunc(192000 × 0.05).
  EXPECT_FALSE(leader->acceptSamples(0, 0.05f, 1000));
  EXPECT_EQ(history.requestedCapacity, 1000 + 65536 + 9600);
  // A long window: no look-back term; the capacity never goes down.
  EXPECT_FALSE(leader->acceptSamples(0, 0.05f, 40000));
  EXPECT_EQ(history.requestedCapacity, 40000 + 65536);
  EXPECT_FALSE(leader->acceptSamples(0, 0.0f, 10));
  EXPECT_EQ(history.requestedCapacity, 40000 + 65536);
  history.capacity = 200000;
  EXPECT_TRUE(leader->acceptSamples(0, 0.0f, 10));
}

TEST_F(WaveFixture, DataPositionAndLiveMode) {
  history.newSamples[2] = 500;
  EXPECT_EQ(leader->takeDataPosition(2), -1);  // the first take after a window change starts over
  EXPECT_EQ(history.newSamples[2], 0);
  history.newSamples[2] = 500;
  EXPECT_EQ(leader->takeDataPosition(2), 500);
  EXPECT_EQ(leader->takeDataPosition(2), -1);  // nothing new
  history.newSamples[3] = 77;  // the follower reads the client's second index
  EXPECT_EQ(follower->takeDataPosition(2), -1);
  history.newSamples[3] = 77;
  EXPECT_EQ(follower->takeDataPosition(2), 77);

  leader->setValue(0.05f);
  EXPECT_TRUE(leader->isActive());
  EXPECT_TRUE(follower->isActive());
  leader->setValue(0.08f);  // above the live threshold
  EXPECT_FALSE(leader->isActive());
  leader->setValue(-1000.0f);  // 1000 samples
  EXPECT_TRUE(leader->isActive());
  leader->setValue(-50000.0f);  // longer than 0.1 s
  EXPECT_FALSE(leader->isActive());
  leader->triggerEnabled = false;
  leader->setValue(0.01f);
  EXPECT_FALSE(leader->isActive());
}
