// Fuzz target: the JSON protocol's request text (what follows "/json-1/")
// through the URL decoder, the scanner, the reply envelope and the escaper.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "web/JsonRequestScanner.h"
#include "web/JsonText.h"
#include "web/JsonTestSupport.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Answers every object with a fixed entry and watches that nothing is
// answered once the scan should have stopped.
class CheckingSink final : public JsonReplySink {
 public:
  void write(const char* data, std::size_t length) override {
    const std::string_view piece(data, length);
    if (piece.find("\"ERROR_") != std::string_view::npos) errorWritten = true;
    if (piece.find("\"UNKNOWN_KEY_RECEIVED\"") != std::string_view::npos) unknownKey = true;
    reply.append(piece);
  }
  void answer(const JsonParameterObject& object) override {
    check(!errorWritten && !stopped);
    check(object.separator != nullptr && object.pairCount >= 0 && object.pairCount <= 8);
    if (unknownKey) stopped = true;
    reply += object.separator;
    reply += quotedId(object.id);
    reply += ": {}";
  }

  std::string reply;
  bool errorWritten = false;
  bool unknownKey = false;
  bool stopped = false;
};

class StringSink final : public JsonTextSink {
 public:
  void write(const char* data, std::size_t length) override { text.append(data, length); }
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  const std::size_t inputLength = std::strlen(text.data());

  CheckingSink sink;
  JsonRequestScanner::serve(text.data(), sink);
  check(std::strlen(text.data()) <= inputLength);

  const std::string& reply = sink.reply;
  check(reply.compare(0, 2, "{ ") == 0);
  const std::size_t end = reply.find(" }\n");
  check(end != std::string::npos);
  const std::string tail = reply.substr(end + 3);
  check(tail.empty() || tail == "\"ERROR_NOT_ALL_BRACKETS_MATCHED\"" || tail == ", \"ERROR_NOT_ALL_BRACKETS_MATCHED\"");
  // Exactly one closing text: no entry may carry " }\n" of its own.
  check(reply.find(" }\n", end + 1) == std::string::npos);

  // The escaper on the raw input: always a valid JSON string.
  StringSink escaped;
  escaped.write("\"", 1);
  writeJsonEscaped(escaped, std::string_view(reinterpret_cast<const char*>(data), size));
  escaped.write("\"", 1);
  check(StrictJson::isValid(escaped.text));
  for (std::size_t i = 0; i < escaped.text.size();) {
    const auto byte = static_cast<uint8_t>(escaped.text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8SequenceLength(std::string_view(escaped.text).substr(i));
    check(length != 0);
    i += length;
  }
  return 0;
}
