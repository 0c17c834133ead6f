#pragma once

#include <cstdint>
#include <string_view>

// One table of web files built into the program: names in table order and
// their bytes back to back in blob, stored as they are served. Constant for
// the life of the program. The tables are generated at build time from
// src/web/assets (see its manifest).
struct WebAssetTable {
  uint32_t fileCount;
  const char* const* names;
  const uint32_t* offsets;
  const uint32_t* lengths;
  const char* blob;

  // Index of the first file named exactly name (bytes, case-sensitive), or -1.
  int find(std::string_view name) const noexcept {
    for (uint32_t i = 0; i < fileCount; ++i) {
      if (name == names[i]) return static_cast<int>(i);
    }
    return -1;
  }
  std::string_view bytes(int index) const noexcept {
    return {blob + offsets[index], lengths[index]};
  }
};

// The browser application's files ("/", "/modern/").
extern const WebAssetTable kModernAssets;
// The classic pages' images, scripts and about pages ("/image/", "/files/").
extern const WebAssetTable kClassicAssets;
// Script texts the server writes into its own replies (the widget library of
// "/objects.js"); not served as files.
extern const WebAssetTable kScriptAssets;
