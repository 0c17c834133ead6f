/*
 * Formats the local-time prefix of status lines from the current time or a given one.
 */
#include "logging/StatusLine.h"

#include <ctime>

#include "platform/Clock.h"

size_t formatStatusPrefix(char (&buffer)[1024]) noexcept { return formatStatusPrefix(buffer, std::time(nullptr)); }

size_t formatStatusPrefix(char (&buffer)[1024], std::time_t seconds) noexcept {
  std::tm local{};
  Platform::toLocalTime(seconds, local);
  // tm_year counts from 1900 and tm_mon from 0, hence the adjustments.
  const auto result = fmt::format_to_n(buffer, sizeof buffer, "{:d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ",
                                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                       local.tm_min, local.tm_sec);
  // format_to_n reports the untruncated size, so the length is capped at the buffer size.
  return std::min<size_t>(result.size, sizeof buffer);
}
