/*
 * Tests the request scanner, URL decoding and JSON escaping by running short texts through them
 * and comparing the output text and the recorded objects with expected values. RecordingSink takes
 * the scanner's place for a reply: the scanner writes envelope and error text through write and
 * passes each parameter object to answer. The sink copies that object's id, new value and pairs,
 * and appends the separator the scanner gives plus a placeholder entry "<id>": A. Expected replies
 * therefore show where each object fell among the errors. serve and decode copy each text into a
 * writable buffer with a closing NUL before the call, and TextSink collects the escaper's output
 * in the same way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "web/JsonRequestScanner.h"
#include "web/JsonTestSupport.h"

namespace {

// Records every answered object; its entry is `"<id>": A`.
class RecordingSink final : public JsonReplySink {
 public:
  // Holds copies of the object's texts, because serve frees the scanned buffer when it returns and
  // only the sink is kept.
  struct Answered {
    int id;
    std::string newValue;  // "<none>" without one
    std::vector<std::pair<std::string, std::string>> pairs;
  };

  void write(const char* data, std::size_t length) override { reply.append(data, length); }
  void answer(const JsonParameterObject& object) override {
    Answered a{object.id, object.newValue != nullptr ? object.newValue : "<none>", {}};
    for (int i = 0; i < object.pairCount; ++i) {
      const JsonPair& p = object.pairs[i];
      a.pairs.emplace_back(p.key, p.value != nullptr ? p.value : "<none>");
    }
    answered.push_back(a);
    // The separator comes from the scanner, so the expected replies check comma placement as well:
    // "{\"5\":{}}," gives "{ \"5\": A, \"ERROR_COMMA…\" }\n".
    reply += object.separator;
    reply += quotedId(object.id) + ": A";
  }

  std::string reply;
  std::vector<Answered> answered;
};

// The scanner takes a char pointer to NUL-terminated text; the vector is that writable copy and
// lives only for this call.
RecordingSink serve(std::string text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  RecordingSink sink;
  JsonRequestScanner::serve(buffer.data(), sink);
  return sink;
}

// The result is read up to the first NUL, so a decoded "%00" ends the text: "ab%00cd" gives "ab".
std::string decode(std::string text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  urlDecodeInPlace(buffer.data());
  return std::string(buffer.data());
}

}  // namespace

TEST(JsonRequestScanner, UrlDecoding) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"%7b%7B", "{{"}, {"%2f%2F", "//"}, {"a+b", "a b"}, {"%2B", "+"}, {"%G1", "\x01"},
      {"%41%62", "Ab"}, {"abc%", "abc%"}, {"ab%3", "ab0"}, {"ab%00cd", "ab"}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string decoded = decode(c.in);
    EXPECT_EQ(decoded, c.out);
    // Decoding never lengthens the text, which in-place decoding needs so the output cannot run
    // past the input's end.
    EXPECT_LE(decoded.size(), std::strlen(c.in));
  }
}

TEST(JsonRequestScanner, EnvelopesAndSyntaxErrors) {
  // When brackets stay open, this text follows the envelope's closing line after ", ": "{" gives
  // "{  }\n" and then this string.
  const std::string unbalanced = "\"ERROR_NOT_ALL_BRACKETS_MATCHED\"";
  const struct {
    std::string text;
    std::string reply;
  } cases[] = {
      {"", "{  }\n"},
      {"{}", "{  }\n"},
      {"x", "{  }\n"},
      {"{", "{  }\n" + unbalanced},
      {"}", "{ \"ERROR_TOO_MANY_CLOSING_BRACKETS\" }\n"},
      {"{{}}", "{ \"ERROR_NO_ID_SENT\" }\n, " + unbalanced},
      {"{{{{{{{{", "{ \"ERROR_TOO_MANY_OPENING_BRACKETS\" }\n, " + unbalanced},
      {"{\"5\":{{{{{{}}}}}}}", "{ \"5\": A }\n"},
      {"{\"5\":{},\"x\"}", "{ \"5\": A }\n"},
      {"{\"5\":{}},", "{ \"5\": A, \"ERROR_COMMA_FOUND_BEFORE_VALUE_FOR_KEY\" }\n"},
      {"{,\"5\":{}}", "{ \"ERROR_COMMA_FOUND_BEFORE_VALUE_FOR_KEY\" }\n, " + unbalanced},
      {"{\"5\"::\"x\"}", "{ \"ERROR_SEMICOLON_FOUND_WITHOUT_KEY\" }\n, " + unbalanced},
      {"{\"5\":{\"new_value\":\"1", "{ \"ERROR_REACHED_END_WITHOUT_CLOSING_QUITE\" }\n, " + unbalanced},
      {"{\"612\":{\"colour\":\"red\"},\"11\":{}}",
       "{ \"UNKNOWN_KEY_RECEIVED\": \"colour\", \"612\": A }\n, " + unbalanced},
      {"{\"5\":{\"a\\b\":\"1\"}}", "{ \"UNKNOWN_KEY_RECEIVED\": \"a\\\\b\", \"5\": A }\n, " + unbalanced},
      {"{\"13937\":{\"new_value\":\"5\"},\"-5\":{}}}", "{ \"13937\": A, \"-5\": A, \"ERROR_TOO_MANY_CLOSING_BRACKETS\" }\n"},
      {"{\"13937\":{\"new_value\":\"5\"}", "{ \"13937\": A }\n, " + unbalanced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(serve(c.text).reply, c.reply);
  }
  // The unterminated string and the stopping unknown key leave later objects unanswered.
  EXPECT_TRUE(serve("{\"5\":{\"new_value\":\"1").answered.empty());
  // "612" is answered, but its unknown key stops the scan, so "11" never is; the key error still
  // comes before the entry in the reply.
  const RecordingSink stopped = serve("{\"612\":{\"colour\":\"red\"},\"11\":{}}");
  ASSERT_EQ(stopped.answered.size(), 1u);
  EXPECT_EQ(stopped.answered[0].id, 612);
}

TEST(JsonRequestScanner, PairsValuesAndIds) {
  // The second object has only an unknown key, so its new value stays null.
  RecordingSink two = serve("{\"5\":{\"new_value\":\"3\"},\"6\":{\"forced\":\"1\"}}");
  ASSERT_EQ(two.answered.size(), 2u);
  EXPECT_EQ(two.answered[0].newValue, "3");
  EXPECT_EQ(two.answered[1].newValue, "<none>");

  // An unquoted number is not taken as the new value.
  EXPECT_EQ(serve("{\"5\":{\"new_value\":7}}").answered.at(0).newValue, "<none>");
  // With a repeated key the last quoted value wins, and a later unquoted one leaves none.
  EXPECT_EQ(serve("{\"5\":{\"new_value\":\"1\",\"new_value\":\"0\"}}").answered.at(0).newValue, "0");
  EXPECT_EQ(serve("{\"5\":{\"new_value\":\"1\",\"new_value\":5}}").answered.at(0).newValue, "<none>");

  const RecordingSink nine = serve(
      "{\"5\":{\"a\":\"1\",\"b\":\"2\",\"c\":\"3\",\"d\":\"4\",\"e\":\"5\",\"f\":\"6\",\"g\":\"7\",\"h\":\"8\","
      "\"i\":\"9\"}}");
  // Nine pairs give eight, and the eighth slot holds the last pair, "i".
  ASSERT_EQ(nine.answered.at(0).pairs.size(), 8u);
  EXPECT_EQ(nine.answered[0].pairs[7], std::make_pair(std::string("i"), std::string("9")));

  // A nested object becomes a pair with a null value, and its inner new_value is not taken as the
  // outer object's.
  const RecordingSink nested = serve("{\"5\":{\"x\":{\"new_value\":\"1\"}}}");
  ASSERT_EQ(nested.answered.at(0).pairs.size(), 1u);
  EXPECT_EQ(nested.answered[0].pairs[0], std::make_pair(std::string("x"), std::string("<none>")));
  EXPECT_EQ(nested.answered[0].newValue, "<none>");

  EXPECT_EQ(serve("{\"a\":\"7\",\"b\":{}}").reply, "{ \"0\": A }\n");  // id text "b" reads as 0
  // Ids are read as leading integers clamped to 32 bits: "4294967296" gives 2147483647,
  // "-3000000000" gives INT32_MIN, " +7" gives 7 and "12abc" gives 12.
  const struct {
    const char* idText;
    int id;
  } ids[] = {{"12abc", 12}, {"abc", 0}, {"-1", -1}, {"4294967296", 2147483647}, {" +7", 7}, {"-3000000000", INT32_MIN}};
  for (const auto& c : ids) {
    SCOPED_TRACE(c.idText);
    EXPECT_EQ(serve(std::string("{\"") + c.idText + "\":{}}").answered.at(0).id, c.id);
  }
}

namespace {

class TextSink final : public JsonTextSink {
 public:
  void write(const char* data, std::size_t length) override { text.append(data, length); }
  std::string text;
};

std::string escaped(std::string_view in, LineEnds lineEnds = LineEnds::kEscaped) {
  TextSink sink;
  writeJsonEscaped(sink, in, lineEnds);
  return sink.text;
}

}  // namespace

TEST(JsonText, EscapesControlsQuotesAndMalformedUtf8) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text|%d", "plain text|%d"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\n\r\t", "\\n\\r\\t"},
      {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\\u007f"},
      {"\xB5", "\\u00b5"},                                  // Latin-1 micro sign
      {"\xC2\xB5", "\xC2\xB5"},                             // the same in UTF-8
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},             // four bytes
      {"\xC0\x80", "\\u00c0\\u0080"},                       // overlong
      {"\xED\xA0\x80", "\\u00ed\\u00a0\\u0080"},            // surrogate
      {"\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"}, // above U+10FFFF
      {"\xE2\x82", "\\u00e2\\u0082"},                       // cut short
      {std::string(300, 'x') + "\"", std::string(300, 'x') + "\\\""},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.in;
  // With kAllNewline, \r and \n each become "\\n", so "\r\n" gives two.
  EXPECT_EQ(escaped("a\r\nb", LineEnds::kAllNewline), "a\\n\\nb");
}
