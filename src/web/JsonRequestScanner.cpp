/*
 * Turns a URL-encoded request into the reply body in one pass. serve decodes the text in place,
 * writes the opening and closing braces, and lets scan call step for each character. At depth 1, a
 * quoted string is the pending parameter id; at depth 2, quoted strings fill the pair table as key
 * or value, according to the colon flag. Closing a depth-2 object hands it to the sink. All
 * writers share firstEntry to choose their separator, and stop or a false return from step ends
 * the scan.
 */
#include "web/JsonRequestScanner.h"

#include <cstring>

#include "web/NumberReading.h"

namespace {

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // A non-hex character counts 0; for example, "%G1" decodes to byte 1.
  return 0;
}

}  // namespace

void urlDecodeInPlace(char* text) noexcept {
  if (text == nullptr) return;
  const char* in = text;
  char* out = text;
  while (*in != '\0') {
    if (*in == '%') {
      // A lone "%" at the end is copied, and decoding stops.
      if (in[1] == '\0') {
        *out++ = *in++;
        break;
      }
      // "%4" at the end gives 16 × 4 = 0x40.
      if (in[2] == '\0') {
        *out++ = static_cast<char>(16 * hexValue(in[1]));
        break;
      }
      *out++ = static_cast<char>(16 * hexValue(in[1]) + hexValue(in[2]));
      in += 3;
    } else if (*in == '+') {
      *out++ = ' ';
      ++in;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

void JsonRequestScanner::serve(char* text, JsonReplySink& sink) {
  urlDecodeInPlace(text);
  sink.write("{ ");
  JsonRequestScanner scanner(sink);
  scanner.scan(text);
  sink.write(" }\n");
  // Checked after the body is closed, so a scan that stopped early inside braces also reports
  // this.
  if (scanner.depth != 0) scanner.writeError("ERROR_NOT_ALL_BRACKETS_MATCHED");
}

void JsonRequestScanner::scan(char* text) {
  if (text == nullptr) return;
  for (char* c = text; *c != '\0';) {
    if (!step(c)) return;
    if (stop) return;
  }
}

bool JsonRequestScanner::step(char*& c) {
  const auto d = static_cast<std::size_t>(depth);
  switch (*c) {
    case '"': {
      char* start = c + 1;
      // The next quote always ends the string; a backslash has no special meaning here.
      char* end = std::strchr(start, '"');
      if (end == nullptr) {
        writeError("ERROR_REACHED_END_WITHOUT_CLOSING_QUITE");
        return false;
      }
      *end = '\0';
      // Strings at any other depth are skipped and not recorded.
      if (depth == 1) {
        pendingId = start;
      } else if (depth == 2) {
        JsonPair& pair = pairs[static_cast<std::size_t>(pairIndex[2])];
        (colon[2] ? pair.value : pair.key) = start;
      }
      c = end + 1;
      return true;
    }
    case ':':
      // A second colon before a comma is an error; the flag stays set.
      if (colon[d]) {
        writeError("ERROR_SEMICOLON_FOUND_WITHOUT_KEY");
        stop = true;
      }
      colon[d] = true;
      break;
    case ',':
      if (!colon[d]) {
        writeError("ERROR_COMMA_FOUND_BEFORE_VALUE_FOR_KEY");
        stop = true;
      }
      colon[d] = false;
      // The index is capped at 7, so every pair past the eighth overwrites the last slot.
      if (pairIndex[d] < kPairCount - 1) ++pairIndex[d];
      break;
    case '{':
      // At depth 7 the depth stays, but that level's colon flag and pair index are still reset.
      if (depth == kMaxDepth) {
        writeError("ERROR_TOO_MANY_OPENING_BRACKETS");
        stop = true;
      } else {
        ++depth;
        // Each new parameter object starts with an empty pair table.
        if (depth == 2) pairs.fill(JsonPair{});
      }
      colon[static_cast<std::size_t>(depth)] = false;
      pairIndex[static_cast<std::size_t>(depth)] = 0;
      break;
    case '}':
      if (depth == 0) {
        writeError("ERROR_TOO_MANY_CLOSING_BRACKETS");
        return false;
      }
      --depth;
      if (depth == 1 && !closeParameterObject()) return false;
      break;
    default:
      break;
  }
  ++c;
  return true;
}

bool JsonRequestScanner::closeParameterObject() {
  if (pendingId == nullptr) {
    writeError("ERROR_NO_ID_SENT");
    return false;
  }
  JsonParameterObject object;
  object.pairs = pairs.data();
  // Stops at the first keyless pair; "forced" is ignored and a later "new_value" replaces an
  // earlier one. An unknown key is reported and ends the scan, but the object is still answered.
  for (const JsonPair& pair : pairs) {
    if (pair.key == nullptr) break;
    ++object.pairCount;
    if (std::strcmp(pair.key, "forced") == 0) continue;
    if (std::strcmp(pair.key, "new_value") == 0) {
      object.newValue = pair.value;
      continue;
    }
    writeUnknownKey(pair.key);
    stop = true;
  }
  object.idText = pendingId;
  object.id = readLeadingInteger(pendingId);
  object.separator = separator();
  sink.answer(object);
  firstEntry = false;
  pendingId = nullptr;
  return true;
}

void JsonRequestScanner::writeError(const char* word) {
  sink.write(separator());
  sink.write("\"");
  sink.write(word);
  sink.write("\"");
  firstEntry = false;
}

void JsonRequestScanner::writeUnknownKey(const char* key) {
  sink.write(separator());
  sink.write("\"UNKNOWN_KEY_RECEIVED\": \"");
  writeJsonEscaped(sink, key);
  sink.write("\"");
  firstEntry = false;
}
