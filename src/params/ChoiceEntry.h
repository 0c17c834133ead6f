#pragma once

#include <cstdint>
#include <string>
#include <utility>

// One choice of a choice parameter. The short text is the word the settings
// file stores (matched exactly after trailing blanks are removed); the long text
// is what the web interface shows.
struct ChoiceEntry {
  int32_t value = 0;
  std::string shortText;
  std::string longText;
  int headerLevel = 0;  // 0 in every table of this system
  bool available = true;

  ChoiceEntry() = default;
  ChoiceEntry(int32_t value, std::string shortText, std::string longText)
      : value(value), shortText(std::move(shortText)), longText(std::move(longText)) {}
};
