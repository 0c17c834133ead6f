#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

// One usable sound device of a direction (0 output, 1 input).
struct SoundcardListEntry {
  int deviceIndex = -1;
  std::string longText;   // display text
  std::string shortText;  // "<device name> (<host API name>)"
};

// The 128-byte sort key of a display text: host-API markers rank WASAPI,
// Kernel Streaming, MME, DirectSound (in that order, before any letter);
// "Microsoft" sorts early and "Stream (via VLC)" late; byte 31 holds the
// precedence (1 to 4) of the last marker found.
std::array<unsigned char, 128> soundcardSortKey(std::string_view longText) noexcept;

// True when key a sorts after key b (unsigned bytes, at most 127 of them,
// stopping at the end of the shorter key).
bool soundcardKeyGreater(const std::array<unsigned char, 128>& a, const std::array<unsigned char, 128>& b) noexcept;

// Sorts the first count entries in place by the keys of their `longText`;
// entries with equal keys keep their order. Works on any entry type with a
// `longText` that converts to std::string_view (list entries, choice entries).
template <typename Entry>
void sortSoundcardList(Entry* entries, int count) {
  if (count <= 1) return;
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int i = 0; i + 1 < count; ++i) {
      if (soundcardKeyGreater(soundcardSortKey(std::string_view(entries[i].longText)),
                              soundcardSortKey(std::string_view(entries[i + 1].longText)))) {
        std::swap(entries[i], entries[i + 1]);
        exchanged = true;
      }
    }
  }
}
