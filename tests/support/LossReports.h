#pragma once

// The program's own reports of lost data, as the cases that tolerate a busy
// machine read them from its log: input the card lost, input the source threw
// away, and redundancy packets the rate limiter dropped.

#include <cstddef>
#include <iterator>
#include <regex>
#include <string>

namespace LossReports {

// JACK's client missed cycles: the card itself lost input.
inline constexpr char kCardOverflow[] = "Soundcard input overflow detected";
// The encoder fell behind the card and the source reset its input.
inline constexpr char kSourceReset[] = "Input buffer full, resetting buffers in audiosource";

inline size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

inline bool cardOverflowed(const std::string& text) { return text.find(kCardOverflow) != std::string::npos; }

inline size_t sourceResets(const std::string& text) { return occurrences(text, kSourceReset); }

// Every "Buffer too full" in `text` is the source's input buffer, and each
// comes with its reset: the encoder fell behind the card and the program said
// so. A full buffer anywhere else, or one the source did not reset, is a fault.
inline bool fullBuffersAreSourceResets(const std::string& text) {
  static const std::regex sourceFull("Buffer too full: cannot write [0-9]+ samples @ AudioSource\\.inputBuffer");
  const auto sourceFullLines = static_cast<size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), sourceFull), std::sregex_iterator()));
  return occurrences(text, "Buffer too full") == sourceFullLines && sourceFullLines == sourceResets(text);
}

// The rate limiter's report begins so; N follows.
inline constexpr char kRateLimiterDrop[] = "Bit rate exceeded - rate limiter dropped ";

// The sum of N over every "Bit rate exceeded - rate limiter dropped N
// lower-priority packets" in `text` (a whole log or one line of it).
inline long rateLimiterDrops(const std::string& text) {
  static const std::regex dropped(std::string(kRateLimiterDrop) + "([0-9]+)");
  long total = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), dropped); it != std::sregex_iterator(); ++it) {
    total += std::stol((*it)[1]);
  }
  return total;
}

}  // namespace LossReports
