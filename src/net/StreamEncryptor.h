#pragma once

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstdint>

#include "net/StreamProtector.h"

// The sender's packet protection: with the protection switch on, a packet P of
// n bytes (1..4095) leaves as n + 1 bytes: P[0] in clear, the CRC-8/SMBUS of
// P[1..n-1], then P[1..n-1]; offsets 1..E (E = n with its low four bits
// cleared) are encrypted with AES-128-ECB under the active key, the tail stays
// in clear. This is the decoders' format: confidentiality only, no
// authentication beyond the CRC.
class StreamEncryptor final : public StreamProtector {
 public:
  explicit StreamEncryptor(TessarynInstanceConfig* config);

  // Protects the packet in place (`data` has room for n + 1 bytes). Adopts a
  // pending key first. Returns the length to send: n with the switch off,
  // n + 1 when protected, 0 when the switch is on but no valid key is loaded:
  // such a packet must not be sent at all. Runs on the pacing thread; no
  // allocation, no lock beyond the key texts' while a key is handed over.
  uint32_t protect(uint8_t* data, uint32_t n) noexcept;

 private:
  void keyChanged() noexcept override;

  CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption cipher;  // wipes its key schedule on destruction
  bool withholdingReported = false;  // one report per stretch without a valid key
};
