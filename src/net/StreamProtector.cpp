/*
 * Turns the stream-key texts of EncoderSettings into key bytes and computes the packet CRC. The
 * constructor builds the CRC table, starts libsodium, randomises both keys and runs loadKeys.
 * loadKeys decodes each non-empty text through decodeKey and then calls keyChanged, so a subclass
 * can re-key its cipher.
 */
#include "net/StreamProtector.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings/TessarynInstanceConfig.h"

namespace {
constexpr char kDecodeFailure[] = "Failed to decode stream protection key, incorrect length";
constexpr char kSodiumFailure[] = "Failed to initialize sodium - cannot proceed!";

// Reads one key text into a local buffer that the caller wipes.
void readKeyText(const TessarynInstanceConfig& config, int index, char (&out)[EncoderSettings::kTextCapacity]) {
  config.encoderSettings.readText(index, out, sizeof out);
}
}  // namespace

StreamProtector::StreamProtector(TessarynInstanceConfig* config) : config(config) {
  // CRC table, most significant bit first: entry i is the register after i has
  // been shifted through eight steps of the polynomial.
  for (int i = 0; i < 256; ++i) {
    uint8_t r = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      // Example: i = 1 reaches 0x80 after seven plain shifts; the eighth shifts out the top bit
      // and XORs 0x07, so crcTable[1] is 0x07.
      r = (r & 0x80) != 0 ? static_cast<uint8_t>((r << 1) ^ crcParameters.polynomial) : static_cast<uint8_t>(r << 1);
    }
    crcTable[i] = r;
  }

  if (sodium_init() < 0) {
    config->logger.log(TessaLogger::kCritical, "Failed to initialize sodium - cannot proceed!");
    // The logger thread may not drain its queue before the process ends.
    std::fprintf(stderr, "%s\n", kSodiumFailure);
    std::fflush(stderr);
    std::exit(1);
  }
  // A key whose text never decodes keeps these random bytes, because loadKeys only overwrites a
  // key after a successful decode.
  randombytes_buf(activeKey, sizeof activeKey);
  randombytes_buf(pendingKey, sizeof pendingKey);
  // While the object is a StreamProtector, keyChanged is this class's no-op.
  loadKeys();
}

StreamProtector::~StreamProtector() {
  sodium_memzero(activeKey, sizeof activeKey);
  sodium_memzero(pendingKey, sizeof pendingKey);
}

bool StreamProtector::loadKeys() noexcept {
  // Cleared first, so a load in which no text decodes reports no key even when an earlier load
  // succeeded.
  keyLoaded = false;
  char text[EncoderSettings::kTextCapacity];
  uint8_t decoded[kKeyBytes];

  readKeyText(*config, EncoderSettings::kActiveStreamKey, text);
  // An empty text is skipped without a message, and decoding goes to a scratch buffer so a failed
  // decode never touches activeKey.
  if (text[0] != '\0' && decodeKey(text, decoded, sizeof decoded)) {
    std::memcpy(activeKey, decoded, sizeof activeKey);
    keyLoaded = true;
  }
  readKeyText(*config, EncoderSettings::kPendingStreamKey, text);
  if (text[0] != '\0' && decodeKey(text, decoded, sizeof decoded)) {
    std::memcpy(pendingKey, decoded, sizeof pendingKey);
    keyLoaded = true;
  }
  sodium_memzero(text, sizeof text);
  sodium_memzero(decoded, sizeof decoded);

  keyChanged();
  return keyLoaded;
}

bool StreamProtector::decodeKey(const char* text, uint8_t* out, size_t outSize) noexcept {
  size_t decodedLength = 0;
  // Output is capped at 16 bytes: 32 digits give decodedLength 16, 30 digits give 15 and are
  // refused, and a longer text does not fit and fails.
  const int result = sodium_hex2bin(out, outSize < kKeyBytes ? outSize : kKeyBytes, text, std::strlen(text), nullptr,
                                    &decodedLength, nullptr);
  if (result == 0 && decodedLength == kKeyBytes) return true;
  config->messages.postText(3, kDecodeFailure);
  config->logger.log(TessaLogger::kCritical, "Failed to decode stream protection key, incorrect length");
  return false;
}

bool StreamProtector::isValidKey(const char* text) noexcept {
  // Unlike decodeKey, this refuses a null or empty text without a message.
  if (text == nullptr || text[0] == '\0') return false;
  uint8_t decoded[kKeyBytes];
  const bool valid = decodeKey(text, decoded, sizeof decoded);
  sodium_memzero(decoded, sizeof decoded);
  return valid;
}

uint8_t StreamProtector::crc8(const uint8_t* data, size_t length) const noexcept {
  uint8_t c = crcParameters.initialValue;
  // Example: for the single byte 0x01, c becomes crcTable[0x00 ^ 0x01] = 0x07, and the final XOR
  // of 0 leaves 0x07.
  for (size_t i = 0; i < length; ++i) c = crcTable[c ^ data[i]];
  return static_cast<uint8_t>(c ^ crcParameters.finalXor);
}
