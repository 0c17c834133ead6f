#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "web/UpdateReply.h"

// Collects the blocks of an update reply as words (least significant byte first).
struct CollectingSender final : UpdateBlockSender {
  std::vector<uint16_t> words;
  std::vector<std::size_t> blockBytes;
  int finals = 0;
  void sendBlock(const uint8_t* bytes, std::size_t length, bool final) override {
    for (std::size_t i = 0; i + 1 < length; i += 2) words.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
    blockBytes.push_back(length);
    finals += final ? 1 : 0;
  }
};

// The records of a reply, each without its terminator; empty when the words do
// not split into well-formed records (a size word that does not lead to 9999).
inline std::vector<std::vector<uint16_t>> splitRecords(const std::vector<uint16_t>& words, bool* wellFormed = nullptr) {
  std::vector<std::vector<uint16_t>> records;
  std::size_t at = 0;
  bool ok = true;
  while (at < words.size()) {
    if (at + 1 >= words.size()) {
      ok = false;
      break;
    }
    const std::size_t end = at + 3 + words[at + 1];
    if (end >= words.size() || words[end] != UpdateReply::kTerminator) {
      ok = false;
      break;
    }
    records.emplace_back(words.begin() + static_cast<std::ptrdiff_t>(at), words.begin() + static_cast<std::ptrdiff_t>(end));
    at = end + 1;
  }
  if (wellFormed != nullptr) *wellFormed = ok;
  return ok ? records : std::vector<std::vector<uint16_t>>{};
}
