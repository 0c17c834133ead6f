/*
 * Escapes text byte by byte through a per-byte replacement table, with one table each for script
 * strings, classic pages and HTML, and appends text without running past a buffer. Each public
 * escaper measures its source, or takes the given length, and hands it with its table to
 * escapeWith. A byte with no replacement is copied as it is, and a byte with one is written whole
 * or ends the copy.
 */
#include "web/ScriptText.h"

#include <cstring>

namespace {

// The replacement of one byte, or null to copy it unchanged.
using EscapeTable = const char* (*)(unsigned char c);

const char* jsEscape(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\'': return "\\'";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    default: return nullptr;
  }
}

const char* classicEscape(unsigned char c) {
  switch (c) {
    case '"': return "&#34;";
    case '\'': return "&#39;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\\': return "&#92;";
    case '\n': return "\\n";
    case '\r': return "\\r";
    default: return nullptr;
  }
}

const char* htmlEscape(unsigned char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

// size counts output characters, and the NUL goes at out, which can equal size, so destination
// needs size + 1 bytes. The copy stops at the first byte that does not fit, and later shorter
// bytes are not tried. Example: with size 3 and the source a"b under jsEscape, a brings out to 1
// and the two-byte quote escape brings it to 3; b would need 4 > 3, so the result is a followed by
// the escaped quote.
void escapeWith(EscapeTable table, const char* source, std::size_t length, char* destination, int size) noexcept {
  if (size <= 0) {
    destination[0] = '\0';
    return;
  }
  std::size_t out = 0;
  const auto limit = static_cast<std::size_t>(size);
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(source[i]);
    const char* replacement = table(c);
    if (replacement == nullptr) {
      if (out + 1 > limit) break;
      destination[out++] = static_cast<char>(c);
      continue;
    }
    const std::size_t n = std::strlen(replacement);
    if (out + n > limit) break;  // the whole sequence or nothing
    std::memcpy(destination + out, replacement, n);
    out += n;
  }
  destination[out] = '\0';
}

}  // namespace

void escapeJsText(const char* source, char* destination, int size) noexcept {
  escapeWith(jsEscape, source, std::strlen(source), destination, size);
}

void escapeClassicText(const char* source, char* destination, int size) noexcept {
  escapeWith(classicEscape, source, std::strlen(source), destination, size);
}

void escapeHtmlText(const char* source, std::size_t sourceLength, char* destination, int size) noexcept {
  escapeWith(htmlEscape, source, sourceLength, destination, size);
}

void appendBounded(char* buffer, const char* text, std::size_t size) noexcept {
  if (size == 0) return;
  // strnlen keeps the scan within size even when the buffer has no NUL there. When the buffer is
  // already full (n + 1 >= size), nothing is written, not even a NUL.
  const std::size_t n = strnlen(buffer, size);
  if (n + 1 >= size) return;
  std::size_t i = 0;
  // One byte is kept for the NUL. Example: with size 8, buffer "abc" and text "defgh", n is 3; d
  // through g are copied (n + i reaches 7) and the NUL goes at index 7.
  while (text[i] != '\0' && n + i < size - 1) {
    buffer[n + i] = text[i];
    ++i;
  }
  buffer[n + i] = '\0';
}
