/*
 * Checks TessarynInstanceConfig on its own. A fresh instance must hold the listed encoder defaults
 * and empty texts, with no status, hooks or controller and logging off. The text slots copy at
 * most their capacity. A pending stream key can be taken only once. Destroying the config gives up
 * its share of the status and the hooks.
 */
#include "settings/TessarynInstanceConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "logging/TessarynStatus.h"

TEST(TessarynInstanceConfig, FreshInstanceHasTheDefaults) {
  TessarynInstanceConfig config;
  const EncoderSettings& s = config.encoderSettings;
  EXPECT_EQ(s.streamVersion, 3);
  EXPECT_EQ(s.bitRateKbps, 320);
  EXPECT_EQ(s.redundancySpan, 0);
  EXPECT_EQ(s.redundancyOverhead, 0);
  EXPECT_EQ(s.rateLimit, 0);
  EXPECT_FALSE(s.protectionEnabled);
  EXPECT_FALSE(s.gpsEnabled);
  EXPECT_EQ(s.gpsDeviceNumber, -1);
  EXPECT_EQ(s.gpsBaudRate, 9600);
  EXPECT_EQ(s.sampleRate, 192000);
  EXPECT_EQ(s.nominalRate, 192000);
  EXPECT_EQ(s.bandRate, 38400);
  EXPECT_EQ(s.inputGain, 1.0f);
  EXPECT_FALSE(s.tiltEnabled);
  EXPECT_EQ(s.tiltRc, 5.0f);
  EXPECT_EQ(s.keyFrameInterval, 5.0f);
  EXPECT_EQ(s.gpsReceptionDelay, 0.0f);
  EXPECT_EQ(s.vbrNoiseLevel, 32);
  EXPECT_EQ(s.vbrMaximum, 0);
  EXPECT_FALSE(s.restartRequested);
  EXPECT_FALSE(s.plusMode);
  EXPECT_FALSE(s.variableBitRate);
  EXPECT_FALSE(s.resetSectionFlag);
  EXPECT_EQ(s.threadPriorities[0], -2);
  EXPECT_EQ(s.threadPriorities[1], 0);
  EXPECT_EQ(s.threadPriorities[2], 1);
  EXPECT_EQ(s.threadPriorities[3], 2);
  EXPECT_EQ(s.logFolderLimitMb, 4096);
  EXPECT_EQ(s.supervisorWaitSeconds, 1.0f);
  EXPECT_EQ(s.watchdogSeconds, 5.0f);
  for (int index = 0; index < 4; ++index) {
    // The buffer starts as "x", so the test can tell that readText wrote an empty string rather
    // than leaving the buffer alone.
    char text[8] = "x";
    s.readText(index, text, sizeof text);
    EXPECT_STREQ(text, "");
  }

  EXPECT_EQ(config.cpuAffinityMask, 0u);
  EXPECT_EQ(config.standaloneController, nullptr);
  for (const auto& hook : config.sampleHooks) EXPECT_EQ(hook, nullptr);
  EXPECT_EQ(config.getStatus(), nullptr);
  const TimeStampStats stats = config.getTimeStampStats();
  // Every byte of the returned stats, padding included, must be zero.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&stats);
  for (size_t i = 0; i < sizeof stats; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_FALSE(config.logger.isEnabled());
}

TEST(TessarynInstanceConfig, TextsAreCopiedWholeAndThePendingKeyIsTakenOnce) {
  TessarynInstanceConfig config;
  EncoderSettings& s = config.encoderSettings;
  // 33 bytes hold the 32 hex characters plus the terminator.
  char key[33];
  EXPECT_FALSE(s.takePendingStreamKey(key, sizeof key));
  s.writeText(EncoderSettings::kPendingStreamKey, "00112233445566778899aabbccddeeff");
  ASSERT_TRUE(s.takePendingStreamKey(key, sizeof key));
  EXPECT_STREQ(key, "00112233445566778899aabbccddeeff");
  // The earlier take consumed the key, so a second take finds nothing.
  EXPECT_FALSE(s.takePendingStreamKey(key, sizeof key));

  const std::string longName(400, 'd');
  s.writeText(EncoderSettings::kGpsDeviceName, longName.c_str());
  char name[512];
  s.readText(EncoderSettings::kGpsDeviceName, name, sizeof name);
  // The 400 characters exceed the slot, so the stored copy holds kTextCapacity - 1 characters and
  // a terminator.
  EXPECT_EQ(std::strlen(name), EncoderSettings::kTextCapacity - 1);
  char small[4];
  s.readText(EncoderSettings::kGpsDeviceName, small, sizeof small);
  // A 4-byte buffer receives 3 characters and the terminator.
  EXPECT_STREQ(small, "ddd");
}

TEST(TessarynInstanceConfig, ReleasesTheStatusAndHooksWhenDestroyed) {
  struct Hook final : SampleHook {
    // Does nothing, because only its ownership is tested.
    void process(const float*, int32_t) override {}
  };
  auto hook = std::make_shared<Hook>();
  std::shared_ptr<TessarynStatus> status;
  {
    TessarynInstanceConfig config;
    status = std::make_shared<StandaloneTessarynStatus>(&config);
    config.setStatus(status);
    config.sampleHooks[0] = hook;
    // Two owners: the test's pointer and the copy the config keeps.
    EXPECT_EQ(status.use_count(), 2);
  }
  // Only the test's pointers are left once the config is gone.
  EXPECT_EQ(status.use_count(), 1);
  EXPECT_EQ(hook.use_count(), 1);
}
