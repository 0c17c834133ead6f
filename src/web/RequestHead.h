#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "web/ByteChannel.h"
#include "web/RequestContext.h"

// Reading and taking apart an HTTP/1.0 request head. Everything works on the
// slot's receive buffer in place and allocates nothing.
namespace RequestHead {

constexpr int kHeadBytes = 32768;

// Reads a head into buffer (at least kHeadBytes + 1 bytes) until it ends
// (CR LF CR LF or CR CR, also split over receives), the buffer is full, the
// peer closes, a receive fails or the deadline passes, or stop is seen before
// a receive. A NUL follows the received bytes. Returns the count received.
int receive(ByteChannel& channel, char* buffer, int64_t deadlineMs, const std::atomic<bool>* stop) noexcept;

// True when an end of head begins at a position from `from` on whose bytes all
// lie inside data[0 .. count).
bool findEnd(const char* data, int from, int count) noexcept;

// The length of the head in data[0 .. count) through its first end (CR LF CR
// LF or CR CR), or count when it has none.
int headLength(const char* data, int count) noexcept;

// The request line: "GET" or "POST" in any case followed by a blank or tab,
// then blanks and tabs, then the path up to a blank, tab, CR, LF or NUL.
// False when the head has fewer than 3 bytes or another method.
struct RequestLine {
  RequestMethod method = RequestMethod::Get;
  char* path = nullptr;
  char* pathEnd = nullptr;  // the character that ends the path; the head's rest starts here
};
bool parseRequestLine(char* head, int count, RequestLine& line) noexcept;

// True when the path begins with "FAKEWEBSOCKET" (case-sensitive).
bool isFakeWebSocketPath(const char* path) noexcept;

// The value of the first header named name (ASCII case-insensitive) at the
// start of a head line (the line after a LF), blanks and tabs trimmed on both
// sides. False when there is none. Never writes.
bool findHeader(const char* head, const char* name, const char*& value, size_t& length) noexcept;

// The cross-site gate of a head: Sec-Fetch-Site "cross-site", or an Origin
// that is neither "http://" nor "https://" followed by the Host value (case
// folded; "null" and a missing Host are foreign). No such header: not cross-site.
bool isCrossSite(const char* head) noexcept;

// The fetch metadata of a head admits the request: Sec-Fetch-Site is
// "same-origin" or "none" (any case), or there is no such header (older
// browsers, plain-http pages of some browsers, remote-control tools). Pages of
// another port or name of the same site ("same-site") are refused like
// foreign ones.
bool admitsFetchSite(const char* head) noexcept;

// The WebSocket key in headerText: after the first "Sec-WebSocket-Key"
// (any case, anywhere), tabs, blanks and colons skipped, the run up to a
// blank, tab, CR, LF or NUL. The key is ended in place with a NUL. Null when
// there is no key or it is empty.
char* findWebSocketKey(char* headerText) noexcept;

// The accept value of a key: SHA-1 over the first 127 characters of key +
// the RFC 6455 GUID, in Base64 (28 characters and a NUL in accept, which holds
// 64). False when the encoder gives nothing usable.
bool computeAcceptValue(const char* key, char (&accept)[64]) noexcept;

// Advances path past an "/instance" prefix and its digits; instanceIndex is
// N - 1 for a leading number N >= 1, else 0. Without the prefix path stays and
// instanceIndex is 0.
char* stripInstancePrefix(char* path, int& instanceIndex) noexcept;

// True for the paths the cross-site gate protects (after the instance prefix):
// "/json...", "/update...", "/objects.js...", and "/left/..." and "/right/...",
// which choose the classic page every viewer is shown.
bool isGatedPath(const char* path) noexcept;

// True for every request path the gate protects, taken before the instance
// prefix is stripped: a path with the prefix, the gated paths and "/bv"
// (which opens a session).
bool isGatedRequest(const char* path) noexcept;

}  // namespace RequestHead
