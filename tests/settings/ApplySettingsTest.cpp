/*
 * Drives applySettings with a fake target and checks what reaches the encoder settings, the two
 * sample histories and the destination command ring. Each test edits StreamSettings through the
 * fixture, calls apply, and compares the encoder's atomics and the recorded target calls with
 * expected values. AppliedSettings remembers what was last applied, so a later apply acts only on
 * fields that differ from it. Destination ids come from the fake's counter, so the order of adds
 * and removes in a test fixes which id each command carries. The last test checks the rate-limit
 * arithmetic on its own.
 */
#include "settings/ApplySettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/OldSamples.h"
#include "settings/AppliedSettings.h"
#include "settings/FakeApplyTarget.h"
#include "settings/SettingsTestSupport.h"

namespace {

// Binds the settings, the applied state, both histories and the fake target into one ApplyContext,
// the argument every apply and slot call here takes.
struct ApplyFixture : ::testing::Test {
  ApplyFixture() {
    // Row 3 is what the first apply hands to changeSoundcard, as the first test expects.
    parameters.settings.inputDevice = 3;
    context.histories[0] = &scaled;
    context.histories[1] = &input;
  }
  void apply() { applySettings(context); }
  EncoderSettings& e() { return parameters.config.encoderSettings; }
  StreamSettings& s() { return parameters.settings; }
  // Fills one destination row as the settings pages would; nic defaults to "Automatic", which the
  // apply passes on as an empty interface name.
  void enableSlot(int i, const char* host, int port, const char* nic = "Automatic") {
    s().destEnabled[i] = true;
    std::strcpy(s().destHost[i], host);
    std::strcpy(s().destInterfaceName[i], nic);
    s().destPort[i] = port;
  }

  SettingsParameters parameters;
  AppliedSettings applied;
  FakeApplyTarget target;
  OldSamples scaled{true};
  OldSamples input{false};
  // Declared last so parameters, applied and target are already constructed when this aggregate
  // binds references to them.
  ApplyContext context{parameters.settings, applied, parameters.config, target, {}};
};

}  // namespace

TEST_F(ApplyFixture, FirstApplyOfDefaultsThenNothing) {
  // Zeroed rates show that the apply writes the sample rate, 192000, into both histories.
  scaled.historyRate = 0.0f;
  input.historyRate = 0.0f;
  // Set away from the default so the first apply visibly overwrites it with 0.5.
  e().keyFrameInterval = 5.0f;
  apply();
  EXPECT_EQ(e().bitRateKbps.load(), 320);
  EXPECT_EQ(e().streamVersion.load(), 3);
  EXPECT_EQ(e().redundancySpan.load(), 64);
  EXPECT_EQ(e().redundancyOverhead.load(), 4);
  EXPECT_EQ(e().rateLimit.load(), 55000);
  EXPECT_EQ(e().keyFrameInterval.load(), 0.5f);
  EXPECT_EQ(e().gpsReceptionDelay.load(), 0.05f);
  EXPECT_EQ(e().gpsBaudRate.load(), 9600);
  EXPECT_EQ(e().sampleRate.load(), 192000);
  EXPECT_EQ(scaled.historyRate.load(), 192000.0f);
  EXPECT_EQ(input.historyRate.load(), 192000.0f);
  EXPECT_TRUE(e().restartRequested.load());
  // 340 is the 320 kbit/s bit rate scaled by (64 + 4) / 64 for redundancy.
  EXPECT_EQ(s().totalKbps, 340);
  EXPECT_EQ(target.soundcards, std::vector<int>{3});
  EXPECT_EQ(target.enabledCalls, std::vector<bool>{true});
  // No row is enabled, so no destination command is posted.
  EXPECT_TRUE(target.commands.empty());

  // Cleared by hand so the second apply can show that it requests no restart when nothing changed.
  e().restartRequested = false;
  e().bitRateKbps = 1;  // a second apply must not write it again
  apply();
  EXPECT_EQ(e().bitRateKbps.load(), 1);
  EXPECT_FALSE(e().restartRequested.load());
  EXPECT_TRUE(target.commands.empty());
  EXPECT_EQ(target.soundcards.size(), 1u);
  EXPECT_EQ(target.enabledCalls.size(), 1u);
}

TEST_F(ApplyFixture, DestinationCommands) {
  apply();
  enableSlot(0, "127.0.0.1", 9000);
  // Enabling row 0 after a first apply posts exactly one add, with id 0 from the fake's counter.
  apply();
  ASSERT_EQ(target.commands.size(), 1u);
  const auto& add = target.commands[0];
  EXPECT_EQ(add.host, "127.0.0.1");
  EXPECT_EQ(add.port, "9000");
  EXPECT_EQ(add.interfaceName, "");  // "Automatic" binds to nothing
  EXPECT_TRUE(add.qos);
  EXPECT_FALSE(add.remove);
  EXPECT_EQ(add.id, 0);

  s().destPort[0] = 9001;
  // A changed port becomes a remove of the old id followed by an add with a fresh id, so the count
  // goes from 1 to 3.
  apply();
  ASSERT_EQ(target.commands.size(), 3u);
  EXPECT_TRUE(target.commands[1].remove);
  EXPECT_EQ(target.commands[1].id, 0);
  EXPECT_FALSE(target.commands[2].remove);
  EXPECT_EQ(target.commands[2].id, 1);

  std::strcpy(s().destInterfaceName[0], "eth0");  // switching away from "Automatic" is a change
  apply();
  // Again a remove and an add, commands 3 and 4, with the add carrying the new interface name.
  ASSERT_EQ(target.commands.size(), 5u);
  EXPECT_EQ(target.commands[4].interfaceName, "eth0");

  s().destEnabled[0] = false;
  // Disabling posts only a remove of id 2, and the slot is marked removed rather than empty.
  apply();
  ASSERT_EQ(target.commands.size(), 6u);
  EXPECT_TRUE(target.commands[5].remove);
  EXPECT_EQ(target.commands[5].id, 2);
  EXPECT_EQ(applied.destId[0], AppliedSettings::kRemovedDestination);
  s().destEnabled[0] = true;
  apply();
  // Re-enabling takes the next id, 3, instead of reusing an earlier one.
  EXPECT_EQ(target.commands.back().id, 3);
  EXPECT_FALSE(target.commands.back().remove);
}

TEST_F(ApplyFixture, FullRingIsLoggedByKind) {
  apply();
  // Sixty-five rows against a ring that accepts 64 pending commands, with no serve() in between.
  for (int i = 0; i < 65; ++i) enableSlot(i, "10.0.0.1", 9000 + i);
  apply();
  EXPECT_EQ(target.commands.size(), 64u);
  // The row that found the ring full never gets an id.
  EXPECT_EQ(applied.destId[64], AppliedSettings::kNoDestination);
  EXPECT_TRUE(parameters.sink->waitFor("Destination buffer full, cannot add more destinations"));
  s().destEnabled[0] = false;
  // The remove for row 0 cannot be posted either, yet the slot still ends marked removed and a
  // separate message is logged for changes.
  apply();
  EXPECT_EQ(applied.destId[0], AppliedSettings::kRemovedDestination);
  EXPECT_TRUE(parameters.sink->waitFor("Destination buffer full, cannot change more destinations"));
}

TEST_F(ApplyFixture, BitRateChoiceAndRedundancy) {
  struct Case {
    int version;
    bool plus;
    int expected;
  };
  // Version 0 uses bitRateV1; versions 1 and 2, and version 3 without plus, use bitRateV2; only
  // version 3 with plus uses bitRatePlus and turns on variable bit rate.
  const Case cases[] = {{0, false, 111}, {0, true, 111}, {1, true, 222}, {2, true, 222}, {3, false, 222},
                        {3, true, 333}};
  for (const Case& c : cases) {
    // The trace value is version * 10 + plus, so 31 marks version 3 with plus.
    SCOPED_TRACE(c.version * 10 + c.plus);
    s().streamVersion = c.version;
    s().plusMode = c.plus;
    s().variableBitRate = true;
    s().bitRateV1 = 111;
    s().bitRateV2 = 222;
    s().bitRatePlus = 333;
    apply();
    EXPECT_EQ(e().bitRateKbps.load(), c.expected);
    EXPECT_EQ(e().variableBitRate.load(), c.version == 3 && c.plus);
  }
  s().streamVersion = 3;
  s().plusMode = false;
  s().bitRateV2 = 320;
  // A span of 0 switches redundancy off: the overhead goes to 0, the total equals the 320 kbit/s
  // bit rate and the limit matches the second rate-limit vector.
  s().redundancySpan = 0;
  apply();
  EXPECT_EQ(e().redundancySpan.load(), 0);
  EXPECT_EQ(e().redundancyOverhead.load(), 0);
  EXPECT_EQ(s().totalKbps, 320);
  EXPECT_EQ(e().rateLimit.load(), 52500);
}

TEST_F(ApplyFixture, ProtectionRestartsAndSoundcard) {
  // The switch alone decides protection: without a key the sender withholds.
  s().protectionSwitch = true;
  apply();
  EXPECT_TRUE(e().protectionEnabled.load());
  // No key has been written yet, so keyPresent stays false although protection is on.
  EXPECT_FALSE(s().keyPresent);
  // Writing the pending key text is what makes the next apply report a key.
  e().writeText(EncoderSettings::kPendingStreamKey, "00112233445566778899aabbccddeeff");
  apply();
  EXPECT_TRUE(s().keyPresent);
  EXPECT_TRUE(e().protectionEnabled.load());

  e().restartRequested = false;
  // gpsReceptionDelay is applied without a restart, unlike the baud rate and device name below.
  s().gpsReceptionDelay = 0.1f;
  apply();
  EXPECT_FALSE(e().restartRequested.load());
  EXPECT_EQ(e().gpsReceptionDelay.load(), 0.1f);
  s().gpsBaudRate = 4800;
  apply();
  EXPECT_TRUE(e().restartRequested.load());
  e().restartRequested = false;
  std::strcpy(s().gpsDeviceName, "/dev/ttyUSB0");
  apply();
  EXPECT_TRUE(e().restartRequested.load());
  char name[64];
  e().readText(EncoderSettings::kGpsDeviceName, name, sizeof name);
  EXPECT_STREQ(name, "/dev/ttyUSB0");
  // A name of the setting's full length reaches the reader whole.
  const std::string longest = "/dev/" + std::string(StreamSettings::kDeviceNameLength - 6, 'g') + "X";
  // The trailing X checks that the last character is not lost on the way to readText.
  std::strcpy(s().gpsDeviceName, longest.c_str());
  apply();
  char whole[EncoderSettings::kTextCapacity];
  e().readText(EncoderSettings::kGpsDeviceName, whole, sizeof whole);
  EXPECT_EQ(whole, longest);

  // A new inputDevice is passed on through changeSoundcard.
  s().inputDevice = 5;
  apply();
  EXPECT_EQ(target.soundcards.back(), 5);
}

TEST_F(ApplyFixture, StoppingRemovesEveryDestinationAndResets) {
  // No earlier apply here: enabling and applying in one step still posts the add.
  enableSlot(2, "192.0.2.1", 8854);
  apply();
  ASSERT_EQ(target.commands.size(), 1u);
  s().streamingEnabled = false;
  // Stopping posts a remove for the live row, calls setEnabled(false) and resets the applied state
  // (-1 and kNoDestination) so a later start sends every field again.
  apply();
  ASSERT_EQ(target.commands.size(), 2u);
  EXPECT_TRUE(target.commands[1].remove);
  EXPECT_EQ(target.enabledCalls, (std::vector<bool>{true, false}));
  EXPECT_EQ(applied.bitRateKbps, -1);
  EXPECT_EQ(applied.destId[2], AppliedSettings::kNoDestination);
}

TEST_F(ApplyFixture, SlotActions) {
  enableSlot(1, "192.0.2.1", 8854);
  enableSlot(2, "192.0.2.2", 8854);
  apply();
  ASSERT_EQ(target.commands.size(), 2u);
  // Clearing a live slot removes its destination.
  clearAppliedDestination(context, 1);
  ASSERT_EQ(target.commands.size(), 3u);
  EXPECT_TRUE(target.commands[2].remove);
  EXPECT_EQ(target.commands[2].id, 0);
  // The applied port is kept; only the id is dropped, to kNoDestination.
  EXPECT_EQ(applied.destPort[1], 8854);
  EXPECT_EQ(applied.destId[1], AppliedSettings::kNoDestination);
  // Moving a row down and clearing its old place keeps the destination.
  copyAppliedDestination(context, 2, 1);
  clearAppliedDestination(context, 2);
  // No command is posted: the destination with id 1 now belongs to row 1.
  EXPECT_EQ(target.commands.size(), 3u);
  EXPECT_EQ(applied.destId[1], 1);
  EXPECT_STREQ(applied.destHost[1], "192.0.2.2");
  // The parameter half moved the row too (the next read pass copies it).
  std::strcpy(s().destHost[1], "192.0.2.2");
  s().destEnabled[2] = false;
  // Moving over a live row removes the one overwritten.
  enableSlot(5, "192.0.2.5", 8854);
  // Row 5 is added; rows 1 and 2 match their applied state, so nothing else is sent.
  apply();
  const size_t before = target.commands.size();
  // Copying over live row 1 removes its destination, id 1, before row 5's takes its place.
  copyAppliedDestination(context, 5, 1);
  ASSERT_EQ(target.commands.size(), before + 1);
  EXPECT_TRUE(target.commands.back().remove);
  EXPECT_EQ(target.commands.back().id, 1);
}

TEST(RateLimit, Vectors) {
  int total = 0;
  // The total is 320 × (64 + 4) / 64 = 340, and each limit here equals (total + fourth argument) ×
  // 125, so (340 + 100) × 125 = 55000 and (320 + 100) × 125 = 52500.
  EXPECT_EQ(rateLimitBytesPerSecond(320, 64, 4, 100, total), 55000);
  EXPECT_EQ(total, 340);
  EXPECT_EQ(rateLimitBytesPerSecond(320, 0, 4, 100, total), 52500);
  EXPECT_EQ(total, 320);
  // 256 × (3 + 1) / 3 is rounded up, and with a fourth argument of 0 the limit is 342 × 125.
  EXPECT_EQ(rateLimitBytesPerSecond(256, 3, 1, 0, total), 42750);  // 341.33 rounds up to 342
  EXPECT_EQ(total, 342);
}
