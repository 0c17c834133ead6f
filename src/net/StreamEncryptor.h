#pragma once

#include <cstdint>

class TessarynInstanceConfig;

// Stream protection as seen by the send path: protect() works in place on a
// 4096-byte buffer and returns the length to send. Protection switched off:
// the packet goes out unchanged.
class StreamEncryptor {
 public:
  explicit StreamEncryptor(TessarynInstanceConfig* config) noexcept { (void)config; }

  uint32_t protect(uint8_t* data, uint32_t length) noexcept {
    (void)data;
    return length;
  }
};
