/*
 * Checks the escaping helpers by their exact output. Each escape is written whole or not at all,
 * and output stops at the first one that does not fit. The classic form turns quotes, backslash
 * and markup characters into HTML entities but keeps line breaks as backslash escapes, and bytes
 * above 0x7F pass through.
 */
#include "web/ScriptText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string js(const char* source, int size) {
  char out[512];
  escapeJsText(source, out, size);
  return out;
}

std::string classic(const char* source, int size) {
  char out[512];
  escapeClassicText(source, out, size);
  return out;
}

TEST(ScriptText, EscapeJsText) {
  EXPECT_EQ(js("say \"hi\" it's", 200), "say \\\"hi\\\" it\\'s");
  EXPECT_EQ(js("a\nb\rc\\d", 200), "a\\nb\\rc\\\\d");
  // Here the size counts output characters and leaves out the terminator.
  EXPECT_EQ(js("abcdef", 3), "abc");
  EXPECT_EQ(js("ab\"cd", 3), "ab");  // the pair does not fit whole: left out, no lone backslash
  EXPECT_EQ(js("ab\"cd", 4), "ab\\\"");
  EXPECT_EQ(js("x\xE4y", 200), "x\xE4y");
  EXPECT_EQ(js("abc", 0), "");
}

TEST(ScriptText, EscapeClassicTextLeavesNothingThatEndsAStringOrElement) {
  EXPECT_EQ(classic("a'b\"c\\d<e>&f", 200), "a&#39;b&#34;c&#92;d&lt;e&gt;&amp;f");
  EXPECT_EQ(classic("</script>", 200), "&lt;/script&gt;");
  EXPECT_EQ(classic("l1\nl2\r", 200), "l1\\nl2\\r");
  EXPECT_EQ(classic("Input \xB5s", 200), "Input \xB5s");
  // 2 plus the 5 of "&amp;" makes 7, which is over 6, so the entity and everything after it are
  // dropped.
  EXPECT_EQ(classic("ab&c", 6), "ab");
}

TEST(ScriptText, EscapeHtmlText) {
  char out[64];
  const char line[] = "<b>x</b> & \"y\" 'z'";
  escapeHtmlText(line, sizeof line - 1, out, 63);
  EXPECT_STREQ(out, "&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot; &#39;z&#39;");
}

TEST(ScriptText, AppendBounded) {
  char buffer[4] = "ab";
  appendBounded(buffer, "xyz", 4);
  EXPECT_STREQ(buffer, "abx");
  appendBounded(buffer, "q", 4);
  EXPECT_STREQ(buffer, "abx");
}

}  // namespace
