// Stream protection end to end: packets through the sender's pacing thread to a
// loopback receiver, decrypted by the test.

#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "RecordedInstance.h"
#include "net/Sender.h"

namespace {

using std::chrono::milliseconds;

// A 128-bit key, kept as raw bytes for decrypting in the test and as 32 lowercase hex digits, the
// form written to the settings.
struct Key {
  std::string text;
  uint8_t bytes[16];
};

// Each byte is the low 8 bits of one draw; each snprintf writes two digits and a terminator at 2i,
// so the last call, at offset 30, ends the text at 32.
Key randomKey(std::mt19937& random) {
  Key key;
  char text[33];
  for (int i = 0; i < 16; ++i) {
    key.bytes[i] = static_cast<uint8_t>(random() & 0xFF);
    std::snprintf(text + 2 * i, 3, "%02x", key.bytes[i]);
  }
  key.text = text;
  return key;
}

// The known plaintext of packet `sequence`: version byte 3, then a pattern
// that depends on the sequence number; 16 to 1000 bytes.
std::vector<uint8_t> plaintext(uint32_t sequence) {
  // Sequence 0 gives 16 bytes; sequence 10 gives 16 + 970 % 985 = 986.
  const size_t length = 16 + (sequence * 97) % 985;
  std::vector<uint8_t> p(length);
  p[0] = 3;
  for (size_t i = 1; i < length; ++i) p[i] = static_cast<uint8_t>(sequence * 13 + i * 5 + (sequence >> 8));
  return p;
}

// CRC-8 with polynomial 0x07 and start value 0, no reflection and no final XOR, computed one bit
// at a time from the most significant bit.
uint8_t bitwiseCrc8(const uint8_t* data, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x07) : static_cast<uint8_t>(crc << 1);
  }
  return crc;
}

// Whether `datagram` is `plain` protected under `key`.
bool decryptsTo(const std::vector<uint8_t>& datagram, const std::vector<uint8_t>& plain, const uint8_t* key) {
  // A protected packet is one byte longer than its plaintext, because a checksum byte is inserted
  // after the version byte.
  if (datagram.size() != plain.size() + 1) return false;
  std::vector<uint8_t> work = datagram;
  // Only whole 16-byte blocks after the version byte are decrypted: for a 100-byte plaintext e is
  // 96, and the last 4 bytes are compared as they arrived.
  const size_t e = plain.size() & ~size_t{15};
  CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption decryption(key, 16);
  if (e > 0) decryption.ProcessData(work.data() + 1, work.data() + 1, e);
  // Byte 1 must hold the CRC of the plaintext after its version byte; once it is removed, the rest
  // must equal the plaintext.
  if (work[1] != bitwiseCrc8(plain.data() + 1, plain.size() - 1)) return false;
  work.erase(work.begin() + 1);
  return work == plain;
}

class ProtectedSendTest : public ::testing::Test {
 protected:
  nettest::RecordedInstance instance;
  LoopbackReceiver receiver;
  // Declared after instance and receiver, so it is built after the config it points to and
  // destroyed before both.
  Networking::Sender sender{&instance.config};

  void SetUp() override { ASSERT_NE(addLoopbackDestination(sender, instance.config, receiver.portText(), 1), nullptr); }

  // Queues the packet, keeping the ring from overflowing.
  void send(uint32_t sequence) {
    while (sender.packetRing().size() > 128) std::this_thread::sleep_for(milliseconds(1));
    const std::vector<uint8_t> p = plaintext(sequence);
    sender.enqueue(p.data(), static_cast<uint32_t>(p.size()), TRP::kStream);
  }
  void drain() {
    while (sender.packetRing().size() > 0) std::this_thread::sleep_for(milliseconds(1));
  }
};

TEST_F(ProtectedSendTest, NothingLeavesWithoutAValidKeyThenProtectedPacketsResume) {
  EncoderSettings& settings = instance.config.encoderSettings;
  settings.protectionEnabled = true;
  // An odd number of digits cannot make 16 bytes, so all 200 packets must be withheld, with a
  // single post and a single log line rather than one per packet.
  settings.writeText(EncoderSettings::kPendingStreamKey, "000102030405060708090a0b0c0d0e0");  // 31 digits
  for (uint32_t s = 0; s < 200; ++s) send(s);
  drain();
  receiver.waitForQuiet(0.2);
  EXPECT_EQ(receiver.count(), 0u);
  EXPECT_EQ(instance.postCount("Failed to decode stream protection key, incorrect length", 3), 1);
  EXPECT_EQ(instance.logCount("Stream protection is on but no valid key is loaded - packets are not sent"), 1);

  // A fixed seed gives the same key on every run.
  std::mt19937 random(7);
  const Key key = randomKey(random);
  settings.writeText(EncoderSettings::kPendingStreamKey, key.text.c_str());
  for (uint32_t s = 200; s < 300; ++s) send(s);
  ASSERT_TRUE(receiver.waitForCount(100));
  for (uint32_t k = 0; k < 100; ++k) EXPECT_TRUE(decryptsTo(receiver.bytes(k), plaintext(200 + k), key.bytes)) << k;
}

TEST_F(ProtectedSendTest, KeysHandedOverUnderLoadNeverGoBack) {
  // A fresh seed each run, shown through SCOPED_TRACE so a failing run can be repeated with it.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<Key> keys;
  for (int i = 0; i < 51; ++i) keys.push_back(randomKey(random));

  EncoderSettings& settings = instance.config.encoderSettings;
  settings.writeText(EncoderSettings::kPendingStreamKey, keys[0].text.c_str());
  // The first key is written before protection is turned on, so no packet finds protection on
  // without a key.
  settings.protectionEnabled = true;

  std::atomic<bool> flowing{true};
  std::atomic<int> keyAbsentSeen{0};
  // A reader as applySettings reads: a key is present throughout.
  std::thread reader([&] {
    while (flowing) {
      // Busy-polls while keys are replaced; any moment the key reads as absent counts as a
      // failure.
      if (!settings.streamKeyPresent()) ++keyAbsentSeen;
    }
  });
  constexpr uint32_t kPackets = 2000;
  std::atomic<uint32_t> queued{0};
  // Key i is handed over at a random moment while packets 38i .. 38i + 37 are
  // being queued, so the hand-overs spread over the whole flow.
  std::thread handOver([&, delays = std::mt19937(seed + 1)]() mutable {
    for (uint32_t i = 1; i <= 50; ++i) {
      // For i = 2 the due count falls between 76 and 113.
      const uint32_t due = 38 * i + delays() % 38;
      while (queued.load() < due) std::this_thread::sleep_for(std::chrono::microseconds(50));
      std::this_thread::sleep_for(std::chrono::microseconds(delays() % 300));
      settings.writeText(EncoderSettings::kPendingStreamKey, keys[i].text.c_str());
    }
  });
  for (uint32_t s = 0; s < kPackets; ++s) {
    send(s);
    queued.store(s + 1);
    // The pause after every eighth packet stretches the flow, so the 50 hand-overs fall among the
    // packets.
    if (s % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  handOver.join();
  ASSERT_TRUE(receiver.waitForCount(kPackets));
  flowing = false;
  reader.join();
  EXPECT_EQ(keyAbsentSeen.load(), 0);

  int previous = 0;
  int changes = 0;
  for (uint32_t k = 0; k < kPackets; ++k) {
    const std::vector<uint8_t> datagram = receiver.bytes(k);
    const std::vector<uint8_t> plain = plaintext(k);
    int matches = 0;
    int used = -1;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (decryptsTo(datagram, plain, keys[i].bytes)) {
        ++matches;
        used = static_cast<int>(i);
      }
    }
    // Exactly one of the 51 keys must decrypt each packet, otherwise the key order below would be
    // ambiguous.
    ASSERT_EQ(matches, 1) << "packet " << k;
    // Keys are indexed in hand-over order, so a lower index than the previous packet's would mean
    // an older key was used again.
    ASSERT_GE(used, previous) << "packet " << k;
    changes += used != previous ? 1 : 0;
    previous = used;
  }
  EXPECT_GT(changes, 20);  // the hand-overs did happen while packets flowed
}

}  // namespace
