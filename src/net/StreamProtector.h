#pragma once

#include <cstddef>
#include <cstdint>

class TessarynInstanceConfig;

// Holds the stream key and the CRC-8/SMBUS of protected packets. The key
// reaches it as text (32 hexadecimal digits, either case) through the active
// and pending stream-key texts of the instance's EncoderSettings.
//
// After construction every operation runs on one thread: the sender's pacing
// thread for the sender's protector, the calling thread for the temporary
// protector of checkStreamKey.
class StreamProtector {
 public:
  static constexpr size_t kKeyBytes = 16;

  // Builds the CRC table, initialises libsodium (a failure ends the process
  // with exit code 1), fills both keys with random bytes and loads the keys
  // from the configuration's texts.
  explicit StreamProtector(TessarynInstanceConfig* config);
  // Wipes both key blocks.
  virtual ~StreamProtector();
  StreamProtector(const StreamProtector&) = delete;
  StreamProtector& operator=(const StreamProtector&) = delete;

  // Decodes the active and the pending text (each that is not empty) into the
  // active and the pending key; a text that does not decode is reported and
  // leaves its key bytes as they were. Calls keyChanged. Returns whether at
  // least one text decoded.
  bool loadKeys() noexcept;

  // True when `text` is exactly 32 hexadecimal digits (written into `out`,
  // which holds `outSize` >= 16 bytes). Otherwise posts and logs "Failed to
  // decode stream protection key, incorrect length" and returns false.
  bool decodeKey(const char* text, uint8_t* out, size_t outSize) noexcept;

  // True when `text` is not empty and decodes; the bytes are discarded. An
  // empty text is refused without a message.
  bool isValidKey(const char* text) noexcept;

  bool isKeyLoaded() const noexcept { return keyLoaded; }

  // CRC-8/SMBUS (polynomial 0x07, initial 0x00, no reflection, final XOR 0x00).
  uint8_t crc8(const uint8_t* data, size_t length) const noexcept;

 protected:
  // Called at the end of every key load; nothing to do in this class.
  virtual void keyChanged() noexcept {}

  struct CrcParameters {
    uint8_t polynomial;
    uint8_t initialValue;
    uint8_t finalXor;
    bool reflectInput;
    bool reflectOutput;
  };

  TessarynInstanceConfig* config;
  bool keyLoaded = false;
  uint8_t activeKey[kKeyBytes] = {};   // the encryption key
  uint8_t pendingKey[kKeyBytes] = {};  // decoded from the pending text at the last load; never used
  CrcParameters crcParameters{0x07, 0x00, 0x00, false, false};
  uint8_t crcTable[256] = {};
};
