#pragma once

#include <array>

#include "web/JsonText.h"

// Decodes a URL-encoded text in place: "%" and two characters give one byte
// (16 × value of the first + value of the second, where a character that is
// not a hexadecimal digit counts 0), "+" gives a blank, every other byte is
// copied; a "%" at the end stays, a "%" with one last character gives 16 times
// that character's value. The result is terminated, never longer than the
// input, and a decoded byte 0 ends it for every later reader.
void urlDecodeInPlace(char* text) noexcept;

// One key of a parameter object with its value string; value is null when the
// key got no quoted value. Both point into the scanned request text.
struct JsonPair {
  const char* key = nullptr;
  const char* value = nullptr;
};

// A parameter object as the scanner closed it.
struct JsonParameterObject {
  int id = 0;                       // the id text read as a decimal integer
  const char* idText = nullptr;
  const JsonPair* pairs = nullptr;  // the pair table up to its first pair without a key
  int pairCount = 0;
  const char* newValue = nullptr;   // the last "new_value" with a value; null for none
  const char* separator = "";       // "" for the first entry of the reply, else ", "
};

// The reply side of a JSON request: the text sink plus the answer to one
// parameter object, which writes exactly one entry beginning with the
// object's separator and never ends the scan.
class JsonReplySink : public JsonTextSink {
 public:
  virtual void answer(const JsonParameterObject& object) = 0;
};

// The JSON protocol's request text from decoding to the end of the reply body:
// "{ ", the entries separated by ", ", " }\n" and, when braces stayed open,
// the unbalanced-braces error entry. Keys, values and ids are terminated in
// place inside the text (closing quotes become NUL bytes); nothing is copied
// and nothing allocated. Syntax errors are entries of the reply; every scan
// ends with a complete body.
class JsonRequestScanner {
 public:
  static constexpr int kMaxDepth = 7;
  static constexpr int kPairCount = 8;

  // Decodes text in place and writes the whole reply body to sink.
  static void serve(char* text, JsonReplySink& sink);

 private:
  explicit JsonRequestScanner(JsonReplySink& sink) : sink(sink) {}
  void scan(char* text);
  // The character at c; returns false when the scan ends at once.
  bool step(char*& c);
  bool closeParameterObject();
  void writeError(const char* word);
  void writeUnknownKey(const char* key);
  const char* separator() const { return firstEntry ? "" : ", "; }

  JsonReplySink& sink;
  int depth = 0;
  std::array<bool, kMaxDepth + 1> colon{};
  std::array<int, kMaxDepth + 1> pairIndex{};
  std::array<JsonPair, kPairCount> pairs{};
  const char* pendingId = nullptr;
  bool firstEntry = true;
  bool stop = false;
};
