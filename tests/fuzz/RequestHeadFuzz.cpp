// The request reader as a worker runs it on a new connection: the head in
// receives whose sizes the input chooses, the request line, the cross-site
// gate, the WebSocket key and accept value, the instance prefix and the gated
// paths. Each step is checked against a plain reading of the whole head.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzChannel.h"
#include "web/RequestHead.h"

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string text) {
  for (char& c : text) c = lower(c);
  return text;
}
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool endsPath(char c) { return isBlank(c) || c == '\r' || c == '\n' || c == '\0'; }

// The length of the shortest prefix of text that holds an end of head
// (CR LF CR LF or CR CR); npos when none does.
size_t endOfHead(const std::string& text) {
  const size_t crLf = text.find("\r\n\r\n");
  const size_t crCr = text.find("\r\r");
  return std::min(crLf == std::string::npos ? crLf : crLf + 4, crCr == std::string::npos ? crCr : crCr + 2);
}

// The value of the first line (after the request line) that starts with
// name, blanks, ':'; trimmed. False when no line does.
bool headerValue(const std::string& head, const std::string& name, std::string& value) {
  size_t lineStart = head.find('\n');
  for (; lineStart != std::string::npos; lineStart = head.find('\n', lineStart + 1)) {
    const std::string line = head.substr(lineStart + 1, head.find_first_of("\r\n", lineStart + 1) - lineStart - 1);
    if (lowered(line.substr(0, name.size())) != lowered(name)) continue;
    size_t at = line.find_first_not_of(" \t", name.size());
    if (at == std::string::npos || line[at] != ':') continue;
    const size_t first = line.find_first_not_of(" \t", at + 1);
    const size_t last = line.find_last_not_of(" \t");
    value = (first == std::string::npos || last < first) ? "" : line.substr(first, last - first + 1);
    return true;
  }
  return false;
}

bool expectedCrossSite(const std::string& head) {
  std::string site;
  if (headerValue(head, "Sec-Fetch-Site", site) && lowered(site) == "cross-site") return true;
  std::string origin;
  std::string host;
  if (!headerValue(head, "Origin", origin)) return false;
  if (!headerValue(head, "Host", host) || host.empty()) return true;
  const std::string folded = lowered(origin);
  return folded != "http://" + lowered(host) && folded != "https://" + lowered(host);
}

bool isBase64(const char* text) {
  for (; *text != '\0'; ++text) {
    if (!std::isalnum(static_cast<unsigned char>(*text)) && *text != '+' && *text != '/' && *text != '=') {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzChannel channel(data, size);
  // Exactly what the reader may use, so that a step past it is seen.
  const auto storage = std::make_unique<char[]>(RequestHead::kHeadBytes + 1);
  char* head = storage.get();

  // Step 1: the head ends at the first receive after which it holds an end,
  // or when the stream or the buffer runs out.
  const int count = RequestHead::receive(channel, head, ByteChannel::kNoDeadline, nullptr);
  fuzzCheck(count >= 0 && count <= RequestHead::kHeadBytes && head[count] == '\0');
  fuzzCheck(channel.stream.compare(0, static_cast<size_t>(count), head, static_cast<size_t>(count)) == 0);
  const size_t end = endOfHead(channel.stream);
  size_t expectedCount = channel.boundaries.empty() ? 0 : channel.boundaries.back();
  for (size_t boundary : channel.boundaries) {
    if (boundary >= end) {
      expectedCount = boundary;
      break;
    }
  }
  fuzzCheck(static_cast<size_t>(count) == expectedCount);
  const std::string received(head, static_cast<size_t>(count));
  const std::string text = received.substr(0, received.find('\0'));  // the head as the C-string steps see it

  // Step 2: the request line.
  RequestHead::RequestLine line;
  const bool served = RequestHead::parseRequestLine(head, count, line);
  const std::string method = lowered(text.substr(0, 5));
  const bool isGet = method.size() >= 4 && method.compare(0, 3, "get") == 0 && isBlank(method[3]);
  const bool isPost = method.size() >= 5 && method.compare(0, 4, "post") == 0 && isBlank(method[4]);
  fuzzCheck(served == (count >= 3 && (isGet || isPost)));
  if (!served) return 0;
  fuzzCheck(line.method == (isGet ? RequestMethod::Get : RequestMethod::Post));
  const size_t pathStart = text.find_first_not_of(" \t", isGet ? 4 : 5);
  const size_t pathEnd = pathStart == std::string::npos ? text.size() : text.find_first_of(" \t\r\n", pathStart);
  fuzzCheck(line.path == head + (pathStart == std::string::npos ? text.size() : pathStart));
  fuzzCheck(line.pathEnd == head + (pathEnd == std::string::npos ? text.size() : pathEnd));
  fuzzCheck(endsPath(*line.pathEnd));

  // Step 3: the cross-site gate, on the whole head before anything is cut.
  fuzzCheck(RequestHead::isCrossSite(head) == expectedCrossSite(text));

  // Step 4: the WebSocket key after the path, ended in place, and its accept value.
  const std::string afterPath(line.pathEnd);
  const size_t name = lowered(afterPath).find("sec-websocket-key");
  char* key = RequestHead::findWebSocketKey(line.pathEnd);
  std::string expectedKey;
  if (name != std::string::npos) {
    size_t at = afterPath.find_first_not_of(" \t:", name + 17);
    if (at != std::string::npos) expectedKey = afterPath.substr(at, afterPath.find_first_of(" \t\r\n", at) - at);
  }
  fuzzCheck((key == nullptr) == expectedKey.empty());
  if (key != nullptr) {
    fuzzCheck(expectedKey == key);
    char accept[64];
    fuzzCheck(RequestHead::computeAcceptValue(key, accept));
    fuzzCheck(std::strlen(accept) == 28 && accept[27] == '=' && isBase64(accept));
  }

  // Step 5: the path, its instance prefix and the gate's paths.
  *line.pathEnd = '\0';
  const std::string path(line.path);
  int instanceIndex = -1;
  const char* rest = RequestHead::stripInstancePrefix(line.path, instanceIndex);
  if (path.compare(0, 9, "/instance") == 0) {
    const size_t digits = path.find_first_not_of("0123456789", 9);
    const size_t restAt = digits == std::string::npos ? path.size() : digits;
    fuzzCheck(rest == line.path + restAt);
    fuzzCheck(instanceIndex >= 0 && instanceIndex < INT_MAX);
    if (restAt > 9 && restAt - 9 <= 9) {  // a plain digit run that cannot saturate
      const long n = std::stol(path.substr(9, restAt - 9));
      fuzzCheck(instanceIndex == (n >= 1 ? n - 1 : 0));
    }
  } else {
    fuzzCheck(rest == line.path && instanceIndex == 0);
  }
  const std::string gated(rest);
  fuzzCheck(RequestHead::isGatedPath(rest) == (gated.compare(0, 5, "/json") == 0 ||
                                               gated.compare(0, 7, "/update") == 0 ||
                                               gated.compare(0, 11, "/objects.js") == 0 ||
                                               gated.compare(0, 6, "/left/") == 0 ||
                                               gated.compare(0, 7, "/right/") == 0));
  return 0;
}
