/*
 * Checks stream protection of outgoing packets against an independent model: a reference packet
 * generator, a bitwise CRC-8 and a decryptor built on Crypto++ AES in ECB mode. As unprotect reads
 * it, a protected packet keeps its first byte and inserts at offset 1 a CRC of the remaining
 * bytes. It then encrypts offsets 1..e, where e is the packet length n rounded down to a multiple
 * of 16, and leaves any tail plain. Further cases cover switching protection off, adopting a
 * pending key before the next packet, withholding packets without a valid key, and key validation.
 */
#include "net/StreamEncryptor.h"

#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordedInstance.h"

namespace {

constexpr char kKey[] = "000102030405060708090a0b0c0d0e0f";
constexpr char kOtherKey[] = "f0e0d0c0b0a090807060504030201000";

// The reference packets: P[0] = 03, P[i] = (0x1D * i + 0x5A) mod 256.
std::vector<uint8_t> referencePacket(size_t n) {
  // Always 4096 bytes, so protect has room for the inserted CRC byte; bytes from n on stay zero,
  // and callers that compare resize to n. The longest length used, 4095, grows to exactly 4096.
  std::vector<uint8_t> p(4096, 0);
  p[0] = 0x03;
  for (size_t i = 1; i < n; ++i) p[i] = static_cast<uint8_t>(0x1D * i + 0x5A);
  return p;
}

// Bit-by-bit CRC-8/SMBUS, independent of the production table.
uint8_t bitwiseCrc8(const uint8_t* data, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // Shift left, XOR-ing in polynomial 0x07 whenever the top bit falls out; starts from 0 with no
    // final XOR.
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x07) : static_cast<uint8_t>(crc << 1);
  }
  return crc;
}

// Undoes protection with `keyHex`; returns the packet and the CRC byte found.
std::vector<uint8_t> unprotect(const uint8_t* data, size_t protectedLength, const char* keyHex, uint8_t& crc) {
  uint8_t key[16];
  // Parses each pair of hex digits in turn, with no checking, so keyHex must hold 32 of them.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(std::stoi(std::string(keyHex + 2 * i, 2), nullptr, 16));
  std::vector<uint8_t> work(data, data + protectedLength);
  const size_t n = protectedLength - 1;
  // Only whole 16-byte blocks are encrypted: for n = 17 (18 bytes protected), e is 16, so offsets
  // 1..16 are decrypted and offset 17 is already plain; for n below 16 nothing is.
  const size_t e = n & ~size_t{15};
  CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption dec(key, 16);
  if (e > 0) dec.ProcessData(work.data() + 1, work.data() + 1, e);
  // After decryption offset 1 holds the CRC; erasing it leaves the original packet.
  crc = work[1];
  work.erase(work.begin() + 1);
  return work;
}

class StreamEncryptorTest : public ::testing::Test {
 protected:
  nettest::RecordedInstance instance;
  EncoderSettings& settings() { return instance.config.encoderSettings; }
  std::string activeText() {
    char text[EncoderSettings::kTextCapacity];
    settings().readText(EncoderSettings::kActiveStreamKey, text, sizeof text);
    return text;
  }
  std::string pendingText() {
    char text[EncoderSettings::kTextCapacity];
    settings().readText(EncoderSettings::kPendingStreamKey, text, sizeof text);
    return text;
  }
};

TEST_F(StreamEncryptorTest, CrcMatchesPublishedCheckValues) {
  StreamEncryptor encryptor(&instance.config);
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const uint8_t small[] = {0x01, 0x02, 0x03};
  EXPECT_EQ(encryptor.crc8(check, sizeof check), 0xF4);
  EXPECT_EQ(encryptor.crc8(small, sizeof small), 0x48);
  // Every single-byte input is compared with the bitwise model, so each of the 256 table entries
  // is checked.
  for (int i = 0; i < 256; ++i) {
    const uint8_t b = static_cast<uint8_t>(i);
    ASSERT_EQ(encryptor.crc8(&b, 1), bitwiseCrc8(&b, 1)) << i;
  }
}

TEST_F(StreamEncryptorTest, KnownVectors) {
  struct Case {
    size_t n;
    const char* output;
  };
  // With n = 1 nothing is encrypted and the CRC of an empty payload is 0, giving 03 00; 15 is
  // wholly plain, 16 is exactly one block, 17 one block plus a plain byte, 33 two blocks plus one.
  const Case cases[] = {
      {1, "0300"},
      {15, "03d37794b1ceeb0825425f7c99b6d3f0"},
      {16, "0395723c2c0373a59a0aea704a9e1d7403"},
      {17, "039c1c8ad0f6b8540fbe49d47ba0c3eefb2a"},
      {33, "038ced7f73d6f5a6c1fcb9cd2d689b93fbf1e3755c87e77dd3ca80567c714a3a50fa"},
  };
  settings().protectionEnabled = true;
  settings().writeText(EncoderSettings::kPendingStreamKey, kKey);
  StreamEncryptor encryptor(&instance.config);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<uint8_t> p = referencePacket(c.n);
    const uint32_t sent = encryptor.protect(p.data(), static_cast<uint32_t>(c.n));
    ASSERT_EQ(sent, c.n + 1);
    EXPECT_EQ(nettest::toHex(p.data(), sent), c.output);
  }
}

TEST_F(StreamEncryptorTest, RoundTripForEveryLength) {
  settings().protectionEnabled = true;
  settings().writeText(EncoderSettings::kPendingStreamKey, kKey);
  StreamEncryptor encryptor(&instance.config);
  for (size_t n : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u, 4080u, 4095u}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> p = referencePacket(n);
    const std::vector<uint8_t> original(p.begin(), p.begin() + static_cast<long>(n));
    ASSERT_EQ(encryptor.protect(p.data(), static_cast<uint32_t>(n)), n + 1);
    // Offsets E+1..n are sent exactly as they stand before encryption.
    std::vector<uint8_t> beforeEncryption = original;
    // Models the packet just before encryption: the CRC of bytes 1..n-1 inserted at offset 1.
    beforeEncryption.insert(beforeEncryption.begin() + 1, bitwiseCrc8(original.data() + 1, n - 1));
    const size_t e = n & ~size_t{15};
    // Compares the plain tail of n - e bytes: none for 16 or 32, one for 17 and 33, fifteen for
    // 4095 (e = 4080).
    EXPECT_EQ(std::memcmp(p.data() + e + 1, beforeEncryption.data() + e + 1, n - e), 0);
    uint8_t crc = 0;
    const std::vector<uint8_t> back = unprotect(p.data(), n + 1, kKey, crc);
    EXPECT_EQ(back, original);
    EXPECT_EQ(crc, bitwiseCrc8(original.data() + 1, n - 1));
  }
}

TEST_F(StreamEncryptorTest, SwitchOffLeavesPacketAndPendingKeyAlone) {
  settings().writeText(EncoderSettings::kPendingStreamKey, kKey);
  StreamEncryptor encryptor(&instance.config);
  std::vector<uint8_t> p = referencePacket(100);
  const std::vector<uint8_t> original = p;
  // Switched off, protect returns the length unchanged and does not adopt the pending key.
  EXPECT_EQ(encryptor.protect(p.data(), 100), 100u);
  EXPECT_EQ(p, original);
  EXPECT_EQ(pendingText(), kKey);
  EXPECT_EQ(activeText(), "");
}

TEST_F(StreamEncryptorTest, PendingKeyIsAdoptedBeforeTheNextPacket) {
  settings().protectionEnabled = true;
  settings().writeText(EncoderSettings::kPendingStreamKey, kKey);
  StreamEncryptor encryptor(&instance.config);
  std::vector<uint8_t> first = referencePacket(64);
  // Protecting adopts the pending key: it becomes the active key and the pending slot is emptied.
  ASSERT_EQ(encryptor.protect(first.data(), 64), 65u);
  EXPECT_EQ(activeText(), kKey);
  EXPECT_EQ(pendingText(), "");

  settings().writeText(EncoderSettings::kPendingStreamKey, kOtherKey);
  std::vector<uint8_t> second = referencePacket(64);
  ASSERT_EQ(encryptor.protect(second.data(), 64), 65u);
  EXPECT_EQ(activeText(), kOtherKey);
  EXPECT_EQ(pendingText(), "");

  std::vector<uint8_t> plain = referencePacket(64);
  plain.resize(64);
  uint8_t crc = 0;
  EXPECT_EQ(unprotect(first.data(), 65, kKey, crc), plain);
  EXPECT_EQ(unprotect(second.data(), 65, kOtherKey, crc), plain);
}

TEST_F(StreamEncryptorTest, NoValidKeyWithholdsPacketsAndReportsOnce) {
  settings().protectionEnabled = true;
  StreamEncryptor encryptor(&instance.config);
  settings().writeText(EncoderSettings::kPendingStreamKey, "000102030405060708090a0b0c0d0e0");  // 31 digits
  for (int i = 0; i < 50; ++i) {
    std::vector<uint8_t> p = referencePacket(200);
    // A return of 0 means the packet is withheld; fifty attempts still give one decode report and
    // one withholding line.
    ASSERT_EQ(encryptor.protect(p.data(), 200), 0u);
  }
  EXPECT_EQ(instance.postCount("Failed to decode stream protection key, incorrect length", 3), 1);
  EXPECT_EQ(instance.logCount("Failed to decode stream protection key, incorrect length"), 1);
  EXPECT_EQ(instance.logCount("Stream protection is on but no valid key is loaded - packets are not sent"), 1);

  // A valid key resumes protected packets at once.
  settings().writeText(EncoderSettings::kPendingStreamKey, kKey);
  std::vector<uint8_t> p = referencePacket(200);
  ASSERT_EQ(encryptor.protect(p.data(), 200), 201u);
  uint8_t crc = 0;
  std::vector<uint8_t> plain = referencePacket(200);
  plain.resize(200);
  EXPECT_EQ(unprotect(p.data(), 201, kKey, crc), plain);
}

TEST_F(StreamEncryptorTest, ProtectionOnWithoutAnyKeyWithholdsAndReportsOncePerEpisode) {
  constexpr char kLine[] = "Stream protection is on but no valid key is loaded - packets are not sent";
  settings().protectionEnabled = true;
  StreamEncryptor encryptor(&instance.config);
  std::vector<uint8_t> p = referencePacket(20);
  // No key at all gives no decode message, only the withholding line, once for the whole run.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(encryptor.protect(p.data(), 20), 0u);
  EXPECT_EQ(instance.postCount("Failed to decode"), 0);
  EXPECT_EQ(instance.logCount(kLine), 1);
  EXPECT_EQ(instance.postCount(kLine, 3), 1);
  // Switched off, the packet leaves as it is; switched on again, a new episode is reported.
  settings().protectionEnabled = false;
  EXPECT_EQ(encryptor.protect(p.data(), 20), 20u);
  settings().protectionEnabled = true;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(encryptor.protect(p.data(), 20), 0u);
  // Turning protection off and on again starts a second episode, so the line is logged twice in
  // all.
  EXPECT_EQ(instance.logCount(kLine), 2);
}

TEST_F(StreamEncryptorTest, DecodeKeyAcceptsExactly32HexDigitsOfEitherCase) {
  StreamEncryptor encryptor(&instance.config);
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"000102030405060708090A0B0C0D0E0F", true},
      {"000102030405060708090a0b0c0d0e0f", true},
      {"000102030405060708090a0b0c0d0e0", false},    // 31
      {"000102030405060708090a0b0c0d0e0f0", false},  // 33
      {"000102030405060708090a0b0c0d0e0g", false},
      {"00010203 0405060708090a0b0c0d0e0f", false},
  };
  // Every invalid non-empty text, even one with a bad digit or a space, posts the same
  // incorrect-length message; the empty string adds none, since the count must match the listed
  // cases alone.
  int failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encryptor.isValidKey(c.text), c.valid);
    failures += c.valid ? 0 : 1;
  }
  EXPECT_FALSE(encryptor.isValidKey(""));
  EXPECT_EQ(instance.postCount("Failed to decode stream protection key, incorrect length", 3), failures);
}

}  // namespace
