/*
 * Helpers for the JSON tests: quotedId builds the quoted id text used in replies, and StrictJson
 * checks that a text is exactly one well-formed JSON value. StrictJson reads by recursive descent
 * over a string_view with a single cursor, at. isValid reads one value, skips white space and then
 * requires the cursor to sit at the end. Each reading method starts at the cursor, moves it past
 * what it accepts and returns false at the first character that does not fit.
 */
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

// "<id>" with its quotes. (Built by appending: GCC 12 warns falsely at -O3
// about "literal" + std::string.)
inline std::string quotedId(int id) {
  std::string text = "\"";
  text += std::to_string(id);
  text += '"';
  return text;
}

// A strict JSON reader for the tests: true when text is exactly one JSON value
// (objects, arrays, strings with their escapes, numbers, literals) with only
// white space around it.
class StrictJson {
 public:
  static bool isValid(std::string_view text) {
    StrictJson reader(text);
    reader.skipSpace();
    if (!reader.value()) return false;
    reader.skipSpace();
    return reader.at == text.size();
  }

 private:
  explicit StrictJson(std::string_view text) : text(text) {}

  // Past the end this gives '\0', which no branch accepts, so callers may test a character without
  // checking bounds.
  char peek() const { return at < text.size() ? text[at] : '\0'; }
  void skipSpace() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
  }
  bool literal(std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  bool value() {
    switch (peek()) {
      case '{': return object();
      case '[': return array();
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      // Any other character is tried as a number, and a number needs at least one digit, so empty
      // text or a stray character is rejected.
      default: return number();
    }
  }
  bool object() {
    ++at;
    skipSpace();
    // The comma expression steps past '}' and then returns true.
    if (peek() == '}') return ++at, true;
    for (;;) {
      skipSpace();
      if (!string()) return false;
      skipSpace();
      if (peek() != ':') return false;
      ++at;
      skipSpace();
      if (!value()) return false;
      skipSpace();
      if (peek() == '}') return ++at, true;
      if (peek() != ',') return false;
      ++at;
    }
  }
  bool array() {
    ++at;
    skipSpace();
    if (peek() == ']') return ++at, true;
    for (;;) {
      skipSpace();
      if (!value()) return false;
      skipSpace();
      if (peek() == ']') return ++at, true;
      if (peek() != ',') return false;
      ++at;
    }
  }
  bool string() {
    if (peek() != '"') return false;
    ++at;
    while (at < text.size()) {
      const auto c = static_cast<unsigned char>(text[at]);
      if (c == '"') return ++at, true;
      // Raw bytes below 0x20 must arrive escaped.
      if (c < 0x20) return false;
      if (c == '\\') {
        ++at;
        const char e = peek();
        if (e == 'u') {
          for (int i = 1; i <= 4; ++i) {
            // The cursor is on 'u' here: the four characters after it must be hex digits, and at +
            // 5 then steps past the 'u' and all four.
            if (at + i >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at + i]))) return false;
          }
          at += 5;
          continue;
        }
        // Only these characters may follow a backslash; the ++at below then steps past the escape
        // letter.
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
      }
      ++at;
    }
    return false;
  }
  bool number() {
    const std::size_t start = at;
    if (peek() == '-') ++at;
    while (std::isdigit(static_cast<unsigned char>(peek()))) ++at;
    if (peek() == '.') {
      ++at;
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++at;
    }
    // Accepts an optional minus, then digits, then an optional point with digits, and the last
    // character must be a digit. "-" and "5." fail; an exponent is not read, so "1e5" fails at the
    // end check in isValid.
    return at > start && std::isdigit(static_cast<unsigned char>(text[at - 1]));
  }

  std::string_view text;
  std::size_t at = 0;
};
