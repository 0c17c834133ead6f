#include "net/StreamEncryptor.h"

#include <cstring>

#include "settings/TessarynInstanceConfig.h"

namespace {
constexpr char kWithholding[] = "Stream protection is on but no valid key is loaded - packets are not sent";
}  // namespace

StreamEncryptor::StreamEncryptor(TessarynInstanceConfig* config) : StreamProtector(config) {
  cipher.SetKey(activeKey, kKeyBytes);
}

void StreamEncryptor::keyChanged() noexcept {
  try {
    cipher.SetKey(activeKey, kKeyBytes);
  } catch (...) {
    // A 16-byte key is always accepted; nothing can fail here.
  }
}

uint32_t StreamEncryptor::protect(uint8_t* data, uint32_t n) noexcept {
  if (!config->encoderSettings.protectionEnabled.load(std::memory_order_relaxed)) {
    withholdingReported = false;  // switching protection on again starts a new episode
    return n;
  }

  // A key is loaded only when a new text is handed over, so a text that does
  // not decode is reported once, not once per packet.
  if (config->encoderSettings.adoptPendingStreamKey()) {
    if (loadKeys()) withholdingReported = false;
  }
  if (!keyLoaded) {
    if (!withholdingReported) {
      withholdingReported = true;
      config->messages.postText(3, kWithholding);
      config->logger.log(TessaLogger::kError, "{}", kWithholding);
    }
    return 0;
  }
  if (n == 0) return 0;

  const uint8_t crc = crc8(data + 1, n - 1);
  std::memmove(data + 2, data + 1, n - 1);
  data[1] = crc;
  const uint32_t encrypted = n & ~uint32_t{15};
  if (encrypted > 0) {
    try {
      cipher.ProcessData(data + 1, data + 1, encrypted);
    } catch (...) {
      // ECB over whole blocks cannot fail; never let anything through in clear.
      return 0;
    }
  }
  return n + 1;
}
