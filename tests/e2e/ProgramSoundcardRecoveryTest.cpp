// The program outlives its audio server: the JACK server behind the paced file
// sound card goes away and comes back (or starts only after the program), and
// the stream resumes without the program ending.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "e2e/support/E2ePackets.h"
#include "e2e/support/ProgramHarness.h"
#include "net/NetTestSupport.h"
#include "platform/Clock.h"
#include "platform/DeadlineScale.h"
#include "support/Eventually.h"
#include "support/LossReports.h"
#include "support/MissingTool.h"

namespace {

using namespace std::chrono_literals;

struct Outage {
  const char* name;
  bool serverAtStart;
  std::chrono::seconds away;  // how long the server stays away
};

void PrintTo(const Outage& outage, std::ostream* out) { *out << outage.name; }

class ProgramSoundcardRecoveryTest : public ::testing::TestWithParam<Outage> {
 protected:
  void SetUp() override {
    std::string why;
    if (!stage.prepare(why)) TESSARYN_SKIP_UNLESS_CI(why);
  }

  E2e::ProgramHarness stage;
};

TEST_P(ProgramSoundcardRecoveryTest, StreamResumesAndTheProgramEndsCleanly) {
  const Outage outage = GetParam();
  // The file restarts with every open; it only needs to outlast one stretch.
  stage.writeInput(40.0);
  LoopbackReceiver receiver;
  stage.writeSettings({"4", 320, false, false, 1, receiver.port(), {}});
  const std::string out = stage.encoderOutput().string();

  if (outage.serverAtStart) {
    ASSERT_TRUE(stage.startJack()) << stage.readText(stage.home() / "jackd.out");
    ASSERT_TRUE(stage.startEncoder(TESSARYN_ENCODER_PATH));
    ASSERT_TRUE(receiver.waitForCount(1)) << stage.startReport();  // a hang guard
    stage.stopJack();
  } else {
    stage.useStage();
    ASSERT_TRUE(stage.startEncoder(TESSARYN_ENCODER_PATH));
  }
  std::this_thread::sleep_for(outage.away);
  ASSERT_TRUE(stage.encoderRunning()) << stage.readText(out);
  const size_t before = receiver.count();
  ASSERT_TRUE(stage.startJack()) << stage.readText(stage.home() / "jackd.out");
  // The server takes clients from here on.
  const int64_t returnedNs = Platform::performanceCounterNs();
  // Only a hang guard: how soon the stream resumes is the machine's speed as
  // much as the program's (its watchdog, its open series a supervision
  // interval apart, the library's re-initialisation: some 5 s on a quiet
  // machine, 17 s seen at 8 jobs on one CPU).
  EXPECT_TRUE(receiver.waitForCount(before + 50)) << stage.readText(out);
  EXPECT_TRUE(stage.encoderRunning()) << stage.readText(out);
  ASSERT_GT(receiver.count(), before);
  const double resumedAfter = static_cast<double>(receiver.at(before).arrivalNs - returnedNs) / 1e9;
  RecordProperty("resumedAfterSeconds", std::to_string(resumedAfter));

  // The stream came back through the program's own supervision, which reports
  // every open that succeeds: one more than before the outage (the report
  // follows the open by a supervision step). The program neither gave up on
  // the card nor needed to be started again.
  const size_t opens = outage.serverAtStart ? 2 : 1;
  EXPECT_TRUE(eventually([&] {
    return LossReports::occurrences(stage.readText(out), "Successfully opened sound card") >= opens;
  })) << stage.readText(out);
  EXPECT_EQ(stage.readText(out).find("Exiting Tessaryn because soundcard failed"), std::string::npos)
      << stage.readText(out);

  // Across the gap the positions go on, and the first packet after it starts
  // with a reset section, as after any interruption of the input.
  size_t first = before;
  while (first < receiver.count() && E2e::isRedundancy(receiver.bytes(first))) ++first;
  ASSERT_LT(first, receiver.count());
  const E2e::StreamPacket resumed = E2e::parseStream(receiver.bytes(first));
  EXPECT_TRUE(resumed.reset);
  if (before > 0) {
    size_t last = before - 1;
    while (last > 0 && E2e::isRedundancy(receiver.bytes(last))) --last;
    const E2e::StreamPacket lastBefore = E2e::parseStream(receiver.bytes(last));
    // Positions count modulo 2^32 from a random start: the step is read as such.
    const uint32_t step = resumed.position - lastBefore.position;
    EXPECT_GT(static_cast<int32_t>(step), 0) << lastBefore.position << " -> " << resumed.position;
    EXPECT_EQ(step % 2040u, 0u);
  }

  std::string why;
  EXPECT_TRUE(stage.interruptEncoder(20s, why)) << why << "\n" << stage.readText(out);
}

INSTANTIATE_TEST_SUITE_P(Outages, ProgramSoundcardRecoveryTest,
                         ::testing::Values(Outage{"RestartedAfterOneSecond", true, 1s},
                                           Outage{"AwayForTwelveSeconds", true, 12s},
                                           Outage{"StartedTenSecondsAfterTheProgram", false, 10s}),
                         [](const ::testing::TestParamInfo<Outage>& info) { return std::string(info.param.name); });

}  // namespace
