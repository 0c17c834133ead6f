/*
 * Takes apart an HTTP request head held in one buffer. receive fills the buffer until findEnd sees
 * the blank line. parseRequestLine then splits off the method and path. The text after the path is
 * searched by findHeader for the cross-site gate and the fetch-site check, and by
 * findWebSocketKey, whose key computeAcceptValue turns into the handshake's accept value.
 * stripInstancePrefix and the gated-path tests classify the path itself. findWebSocketKey ends the
 * key with a NUL in place, so a later string search of the same text stops at the key.
 */
#include "web/RequestHead.h"

#include <cryptopp/base64.h>
#include <cryptopp/sha.h>

#include <cstring>

#include "web/TextSearch.h"

namespace RequestHead {

namespace {

constexpr char kKeyName[] = "Sec-WebSocket-Key";
constexpr size_t kKeyNameLength = sizeof kKeyName - 1;
constexpr char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr char kFakePrefix[] = "FAKEWEBSOCKET";

// Folds ASCII A to Z only; every other byte compares as it is.
char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }
// NUL counts as an end, so path and key scans stop at the buffer's terminator.
bool endsPath(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

bool equalsIgnoreCase(const char* a, size_t aLength, const char* b, size_t bLength) noexcept {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool startsWithIgnoreCase(const char* text, const char* prefix) noexcept {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (lower(*text) != lower(*prefix)) return false;
  }
  return true;
}

// "scheme" + host (case folded) equals the Origin value.
bool originNamesHost(const char* origin, size_t originLength, const char* scheme, const char* host,
                     size_t hostLength) noexcept {
  const size_t schemeLength = std::strlen(scheme);
  if (originLength != schemeLength + hostLength) return false;
  return equalsIgnoreCase(origin, schemeLength, scheme, schemeLength) &&
         equalsIgnoreCase(origin + schemeLength, hostLength, host, hostLength);
}

}  // namespace

int headLength(const char* data, int count) noexcept {
  // i + 1 < count keeps data[i + 1] in range. A lone CR LF between lines does not match; only CR
  // LF CR LF or CR CR does. For "GET /\r\n\r\n" (count 9) the CR at 5 starts the end, and 9 comes
  // back with the terminator included.
  for (int i = 0; i + 1 < count; ++i) {
    if (data[i] != '\r') continue;
    if (data[i + 1] == '\r') return i + 2;
    if (i + 3 < count && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') return i + 4;
  }
  return count;
}

bool findEnd(const char* data, int from, int count) noexcept {
  // A negative from, as the first receive passes with count - 4 = -4, starts at 0.
  for (int i = from < 0 ? 0 : from; i + 1 < count; ++i) {
    if (data[i] != '\r') continue;
    if (data[i + 1] == '\r') return true;
    if (i + 3 < count && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') return true;
  }
  return false;
}

int receive(ByteChannel& channel, char* buffer, int64_t deadlineMs, const std::atomic<bool>* stop) noexcept {
  int count = 0;
  buffer[0] = '\0';
  while (count < kHeadBytes) {
    if (stop != nullptr && stop->load(std::memory_order_acquire)) break;
    // Asking for at most kHeadBytes - count bytes leaves buffer[kHeadBytes] free for the closing
    // NUL.
    const long n = channel.receive(buffer + count, static_cast<size_t>(kHeadBytes - count), deadlineMs);
    // Zero or less means the peer closed, a receive failed or the deadline passed; the bytes
    // received so far are kept.
    if (n <= 0) break;
    buffer[count + n] = '\0';
    // Searching from 4 bytes before the new data finds an end split over receives, e.g. "\r\n\r"
    // in one receive, then "\n".
    const bool ended = findEnd(buffer, count - 4, count + static_cast<int>(n));
    count += static_cast<int>(n);
    if (ended) break;
  }
  buffer[count] = '\0';
  return count;
}

bool parseRequestLine(char* head, int count, RequestLine& line) noexcept {
  // The method tests read one byte past the method name, and that byte must be a blank or tab:
  // "GET\t/x" passes, "GETX /" does not.
  if (count < 3) return false;
  int pathStart;
  // Letters are case-folded, so "get /" is a GET.
  if (lower(head[0]) == 'g' && lower(head[1]) == 'e' && lower(head[2]) == 't' && isBlank(head[3])) {
    line.method = RequestMethod::Get;
    pathStart = 4;
  } else if (count >= 4 && lower(head[0]) == 'p' && lower(head[1]) == 'o' && lower(head[2]) == 's' &&
             lower(head[3]) == 't' && isBlank(head[4])) {
    line.method = RequestMethod::Post;
    pathStart = 5;
  } else {
    return false;
  }
  char* p = head + pathStart;
  while (isBlank(*p)) ++p;
  line.path = p;
  while (!endsPath(*p)) ++p;
  // Nothing is written here; pathEnd still points at the ending character, which the caller may
  // overwrite.
  line.pathEnd = p;
  return true;
}

bool isFakeWebSocketPath(const char* path) noexcept {
  return std::strncmp(path, kFakePrefix, sizeof kFakePrefix - 1) == 0;
}

bool findHeader(const char* head, const char* name, const char*& value, size_t& length) noexcept {
  const size_t nameLength = std::strlen(name);
  // Scanning starts after the first LF, so the request line itself is never taken for a header.
  for (const char* line = std::strchr(head, '\n'); line != nullptr; line = std::strchr(line, '\n')) {
    ++line;
    if (!startsWithIgnoreCase(line, name)) continue;
    const char* p = line + nameLength;
    while (isBlank(*p)) ++p;
    // A line that only begins with name fails here and the scan goes on, such as "Origin-X:" when
    // looking for "Origin".
    if (*p != ':') continue;
    ++p;
    while (isBlank(*p)) ++p;
    const char* end = p;
    while (*end != '\0' && *end != '\r' && *end != '\n') ++end;
    while (end > p && isBlank(end[-1])) --end;
    value = p;
    length = static_cast<size_t>(end - p);
    return true;
  }
  return false;
}

bool isCrossSite(const char* head) noexcept {
  const char* value = nullptr;
  size_t length = 0;
  // Sec-Fetch-Site "cross-site" decides at once, whatever Origin says.
  if (findHeader(head, "Sec-Fetch-Site", value, length) &&
      equalsIgnoreCase(value, length, "cross-site", sizeof "cross-site" - 1)) {
    return true;
  }
  const char* origin = nullptr;
  size_t originLength = 0;
  // With no Origin header the head is not cross-site, even when Sec-Fetch-Site holds another value
  // such as "same-site".
  if (!findHeader(head, "Origin", origin, originLength)) return false;
  const char* host = nullptr;
  size_t hostLength = 0;
  // An empty Host value counts as missing.
  if (!findHeader(head, "Host", host, hostLength) || hostLength == 0) return true;
  return !originNamesHost(origin, originLength, "http://", host, hostLength) &&
         !originNamesHost(origin, originLength, "https://", host, hostLength);
}

bool admitsFetchSite(const char* head) noexcept {
  const char* value = nullptr;
  size_t length = 0;
  // Any other value refuses, including an empty one, "same-site" and "cross-site".
  if (!findHeader(head, "Sec-Fetch-Site", value, length)) return true;
  return equalsIgnoreCase(value, length, "same-origin", sizeof "same-origin" - 1) ||
         equalsIgnoreCase(value, length, "none", sizeof "none" - 1);
}

char* findWebSocketKey(char* headerText) noexcept {
  char* name = findTextIgnoreCase(headerText, kKeyName);
  if (name == nullptr) return nullptr;
  char* key = name + kKeyNameLength;
  while (*key == ' ' || *key == '\t' || *key == ':') ++key;
  char* end = key;
  while (!endsPath(*end)) ++end;
  // The NUL is written into headerText, so the head text after the key is cut off from later
  // string searches.
  if (end == key) return nullptr;
  *end = '\0';
  return key;
}

bool computeAcceptValue(const char* key, char (&accept)[64]) noexcept {
  char joined[128];
  size_t n = 0;
  // joined takes at most 127 bytes, the key first and the GUID after it, then a NUL at joined[n].
  for (const char* p = key; *p != '\0' && n < 127; ++p) joined[n++] = *p;
  for (const char* p = kGuid; *p != '\0' && n < 127; ++p) joined[n++] = *p;
  joined[n] = '\0';
  try {
    CryptoPP::byte digest[CryptoPP::SHA1::DIGESTSIZE];
    CryptoPP::SHA1().CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(joined), n);
    // Line breaks are on, with 72-character lines: the 20-byte SHA-1 digest gives 28 Base64
    // characters plus one LF, so produced is 29 and accept[28] becomes the NUL.
    CryptoPP::Base64Encoder encoder(nullptr, true, 72);
    encoder.Put(digest, sizeof digest);
    encoder.MessageEnd();
    const size_t produced = static_cast<size_t>(encoder.MaxRetrievable());
    // Zero would make produced - 1 index before the array; the upper bound keeps Get within
    // accept.
    if (produced == 0 || produced > 63) return false;
    encoder.Get(reinterpret_cast<CryptoPP::byte*>(accept), produced);
    // The encoder ends its output with a line feed, which is not part of the value.
    accept[produced - 1] = '\0';
    return accept[0] != '\0';
  } catch (...) {
    return false;
  }
}

char* stripInstancePrefix(char* path, int& instanceIndex) noexcept {
  instanceIndex = 0;
  if (std::strncmp(path, "/instance", 9) != 0) return path;
  path += 9;
  const int n = leadingNumber(path);
  // "/instance3/json" gives 3, so index 2 and path "/json". "/instance/json" has no leading
  // number, so index 0 and path "/json".
  instanceIndex = n >= 1 ? n - 1 : 0;
  while (*path >= '0' && *path <= '9') ++path;
  return path;
}

bool isGatedPath(const char* path) noexcept {
  // These are prefix tests: "/jsonx" and "/update-1/..." are gated as well.
  return std::strncmp(path, "/json", 5) == 0 || std::strncmp(path, "/update", 7) == 0 ||
         std::strncmp(path, "/objects.js", 11) == 0 || std::strncmp(path, "/left/", 6) == 0 ||
         std::strncmp(path, "/right/", 7) == 0;
}

bool isGatedRequest(const char* path) noexcept {
  // "/bv" is matched exactly, so "/bv?x" is not gated by this test.
  return std::strncmp(path, "/instance", 9) == 0 || isGatedPath(path) || std::strcmp(path, "/bv") == 0;
}

}  // namespace RequestHead
