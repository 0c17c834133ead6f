#include <gtest/gtest.h>

#include <vector>

#include "alloc/CountingNew.h"
#include "net/StreamEncryptor.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

// Protecting packets (CRC, move, AES) allocates nothing once the key is in use.
TEST(StreamEncryptorAlloc, TenThousandProtectedPacketsAllocateNothing) {
  TessarynInstanceConfig config;
  config.encoderSettings.protectionEnabled = true;
  config.encoderSettings.writeText(EncoderSettings::kPendingStreamKey, "000102030405060708090a0b0c0d0e0f");
  StreamEncryptor encryptor(&config);
  std::vector<uint8_t> packet(4096, 0x33);
  ASSERT_EQ(encryptor.protect(packet.data(), 100), 101u);  // adopts the key before the window

  const uint64_t before = allocationCount();
  uint64_t sent = 0;
  for (uint32_t i = 0; i < 10000; ++i) sent += encryptor.protect(packet.data(), 1 + (i * 131) % 4095);
  const uint64_t after = allocationCount();
  EXPECT_EQ(after - before, 0u);
  EXPECT_GT(sent, 0u);
}

}  // namespace
