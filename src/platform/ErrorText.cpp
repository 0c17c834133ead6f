#include "platform/ErrorText.h"

#include <netdb.h>

#include <cstring>

namespace {
constexpr size_t kMaxErrorText = 254;

// strerror_r has two forms; g++ defines _GNU_SOURCE, which selects the one that
// returns a pointer (maybe to a static string, maybe into buf). Overloads keep
// the code right for both.
[[maybe_unused]] const char* pickText(char* result, const char*) { return result; }
[[maybe_unused]] const char* pickText(int result, const char* buf) { return result == 0 ? buf : ""; }
}  // namespace

std::string cleanErrorText(const char* raw) {
  if (raw == nullptr) return {};
  std::string text(raw);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() > kMaxErrorText) return {};
  return text;
}

std::string windowsErrorText(int errorCode) {
  char buf[512] = {};
  const char* raw = pickText(strerror_r(errorCode, buf, sizeof buf), buf);
  if (raw == nullptr || std::strncmp(raw, "Unknown error", 13) == 0) return {};
  return cleanErrorText(raw);
}

std::string addressErrorText(int gaiCode) {
  const char* raw = gai_strerror(gaiCode);
  if (raw == nullptr || std::strncmp(raw, "Unknown error", 13) == 0) return {};
  return cleanErrorText(raw);
}
