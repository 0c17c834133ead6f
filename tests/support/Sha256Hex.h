#pragma once

#include <cryptopp/sha.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

// Lower-case hexadecimal SHA-256 of a byte range: the form in which the tests
// quote the digests of tables, files and redundancy blocks.
inline std::string sha256Hex(const void* data, size_t size) {
  uint8_t digest[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(digest, static_cast<const CryptoPP::byte*>(data), size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// Any contiguous range (vector, span, string, array), by its bytes.
template <typename Range>
std::string sha256Hex(const Range& range) {
  return sha256Hex(std::data(range), std::size(range) * sizeof(*std::data(range)));
}
