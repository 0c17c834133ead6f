/*
 * Tests the text parameter PString together with PBool and PButton. TextFixture builds a PString
 * with a given maximum length and optional pattern, and clearAll drains its change flags for every
 * client index so later checks see only new changes. The tree tests walk every PString of the
 * parameter model in TreeHarness and check cutting, pattern and control-character rules for each.
 * Rejections by pattern go to stderr, which the tests capture and compare.
 */
#include "params/PString.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "params/PBool.h"
#include "params/PButton.h"
#include "params/ParamTestSupport.h"

namespace {

struct TextFixture : ::testing::Test {
  std::unique_ptr<PString> make(int maxLength, const char* pattern = "") {
    return std::make_unique<PString>(&harness.root, harness.buffers(), 4317, maxLength, "", IniKeyRecord("QZIP000"),
                                     NameRecord("S"), NameRecord("Korvel Tessaryn IP 0"), LabelRecord("IP|%s"), pattern);
  }
  static void clearAll(Param& p) {
    // The returned flags are discarded; only the clearing matters.
    for (int g = 0; g < kGuiIndexCount; ++g) p.takeChanged(g);
  }

  ParamHarness harness;
};

}  // namespace

TEST_F(TextFixture, StoresCutTextsAndReportsChanges) {
  auto ip = make(64);
  EXPECT_STREQ(ip->labelText(4, 0), "IP|");
  EXPECT_FALSE(ip->isPresetParam());
  clearAll(*ip);

  const std::string seventy(70, 'a');
  // Texts longer than maxLength are cut to 64 characters and still count as a change, which
  // takeTextChanged reports once and then clears.
  EXPECT_TRUE(ip->setValue(seventy.c_str()));
  EXPECT_EQ(ip->getValue(), std::string(64, 'a'));
  EXPECT_TRUE(ip->takeTextChanged());
  EXPECT_FALSE(ip->takeTextChanged());
  clearAll(*ip);
  // Equal in the first 64 characters: no change.
  EXPECT_FALSE(ip->setValue((std::string(64, 'a') + "zzz").c_str()));
  EXPECT_FALSE(ip->setValue(std::string(64, 'a').c_str()));
  // An unchanged value raises no flag, checked here at client index 30 and through the
  // text-changed flag.
  EXPECT_FALSE(ip->takeChanged(30));
  EXPECT_FALSE(ip->takeTextChanged());

  EXPECT_TRUE(ip->setTextAndTrigger("192.0.2.1"));
  EXPECT_EQ(ip->valueText(0), "192.0.2.1");
  EXPECT_STREQ(ip->fieldText(9), "192.0.2.1");
  EXPECT_STREQ(ip->labelText(9, 0), "IP|192.0.2.1");
  ip->setFromFieldText("10.1.1.1");
  EXPECT_EQ(ip->getValue(), "10.1.1.1");
  EXPECT_FALSE(ip->isMasked());
  EXPECT_EQ(ip->textWidth(), 64);
  // The default is the empty text passed to the constructor, so clearing the text restores the
  // default.
  EXPECT_TRUE(ip->setFromText(0, ""));
  EXPECT_TRUE(ip->isDefault());
}

TEST_F(TextFixture, PatternRefusesAndNamesTheId) {
  struct Case {
    int id;
    const char* name;
  };
  // The stderr message names the id by a fixed name, or by Unknown ID for an id without one.
  for (const Case& c : {Case{4317, "PARAM_TSYN_IP_0"}, Case{12262, "NOSAVEPARAM_SWUPTIME"}, Case{9999, "Unknown ID"}}) {
    SCOPED_TRACE(c.id);
    PString p(&harness.root, harness.buffers(), c.id, 32, "", IniKeyRecord("QZIP000"), NameRecord("S"),
              NameRecord("Test text"), LabelRecord("T|%s"), "[0-9]+");
    testing::internal::CaptureStderr();
    // A text that fails the pattern is refused and logged, and the value stays empty.
    EXPECT_FALSE(p.setValue("abc"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(c.name) + ": Rejected string \"abc\" because of mismatch with regular expression \"[0-9]+\"\n");
    EXPECT_EQ(p.getValue(), "");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(p.setValue("123"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p.getValue(), "123");
    // The whole text must match, so a numeric prefix does not make 12a acceptable.
    EXPECT_FALSE(p.acceptsText("12a"));
  }
}

TEST(PStringTree, EveryTextOfTheTreeTakesAnyText) {
  TreeHarness tree;
  const std::string longText(200, 'x');
  int texts = 0;
  for (Param* param : tree.model->parameters()) {
    auto* text = dynamic_cast<PString*>(param);
    if (text == nullptr) continue;
    ++texts;
    SCOPED_TRACE(text->id);
    // No text in the tree carries a pattern, so any value is taken, cut to maxLength, with nothing
    // written to stderr.
    EXPECT_EQ(text->pattern, "");
    testing::internal::CaptureStderr();
    for (const std::string& value : {std::string(), std::string("abc"), longText}) {
      text->setValue(value);
      EXPECT_EQ(text->getValue(), value.substr(0, static_cast<std::size_t>(text->maxLength)));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // Keeps the loop from passing when the tree holds no texts.
  EXPECT_GT(texts, 0);
}

// A control character would not come back from the settings file as it was
// typed: every text of the tree refuses one from an operator and keeps its
// value; a text read from the file keeps the line break its escape carries.
TEST(PStringTree, EveryTextRefusesTypedControlCharacters) {
  TreeHarness tree;
  const std::string kRefused[] = {"a\rb", "a\nb", "tab\there", "\x01", "del\x7f"};
  for (Param* param : tree.model->parameters()) {
    auto* text = dynamic_cast<PString*>(param);
    if (text == nullptr) continue;
    SCOPED_TRACE(text->id);
    text->setValue("kept");
    for (const std::string& typed : kRefused) {
      // Field text with CR, LF, a tab, another control byte or DEL is refused, and the value
      // stays.
      text->setFromFieldText(typed.c_str());
      EXPECT_EQ(text->getValue(), "kept") << typed;
    }
    text->setFromFieldText("k\xc3\xa4pt ~");  // printable and UTF-8 texts stay welcome
    EXPECT_EQ(text->getValue(), "k\xc3\xa4pt ~");
    // Settings text is accepted with the line break that the field refuses.
    EXPECT_TRUE(text->setFromText(0, "from\nfile"));
  }
}

TEST_F(TextFixture, MaskedTextIsNeverEchoed) {
  PString password(&harness.root, harness.buffers(), 11284, 128, "", IniKeyRecord("TSYNPW"), NameRecord("S"),
                   NameRecord("Password (unsaved)"), LabelRecord("New password|%s"), "", true);
  password.setFromFieldText("secret");
  EXPECT_TRUE(password.isMasked());
  EXPECT_EQ(password.getValue(), "secret");
  EXPECT_STREQ(password.labelText(3, 0), "New password|");
  EXPECT_STREQ(password.fieldText(3), "");
}

TEST(PBool, TextsAndParsing) {
  ParamHarness harness;
  PBool web(&harness.root, harness.buffers(), 524, true, 1, IniKeyRecord("WebEnab"), NameRecord("Web interface"),
            NameRecord("Enable web interface"), LabelRecord("Enable web interface|%s"));
  EXPECT_STREQ(web.labelText(0, 0), "Enable web interface|YES");
  EXPECT_EQ(web.valueText(0), "1");
  struct Case {
    const char* text;
    bool value;
  };
  // parseText reads a number with nonzero meaning true, so YES reads as false.
  for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{"YES", false}, Case{"7", true}})
    EXPECT_EQ(web.parseText(0, c.text), c.value) << c.text;
  web.setValue(false);
  EXPECT_EQ(web.displayText(), "NO");
  EXPECT_EQ(web.valueText(0), "0");
  EXPECT_TRUE(web.setBoolAndTrigger(true));
  EXPECT_TRUE(web.isEffectivelyOn());
  // With the GUI disabled, the parameter reads as off although its value stays true.
  web.setGuiEnabled(false);
  EXPECT_FALSE(web.isEffectivelyOn());
}

TEST(PButton, PressIsGatedByEnabledStateAndGuiFlag) {
  ParamHarness harness;
  int lastClient = -1;
  int presses = 0;
  PButton button(&harness.root, harness.buffers(), 11287, [&](int g) { lastClient = g; ++presses; },
                 LabelRecord("Activate hash|"));
  // The caption is the label without its trailing bar.
  EXPECT_EQ(button.captionText(), "Activate hash");
  // press hands its client index to the callback.
  button.press(5);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(lastClient, 5);

  button.setGuiEnabled(false);
  button.press(5);
  EXPECT_EQ(presses, 1);
  button.setGuiEnabled(true);

  // Clearing the flag blocks presses and marks one client index dirty; setting the same value
  // again marks nothing.
  button.setGuiFlag(false);
  button.press(5);
  EXPECT_EQ(presses, 1);
  int dirty = 0;
  for (int g = 0; g < kGuiIndexCount; ++g) dirty += button.takeGuiDirty(g) ? 1 : 0;
  EXPECT_EQ(dirty, 1);
  button.setGuiFlag(false);
  EXPECT_FALSE(button.takeGuiDirty(30));
  button.setGuiFlag(true);

  PButton unbound(&harness.root, harness.buffers(), 11285, nullptr, LabelRecord("Password to hash"));
  unbound.press(3);  // does nothing
  EXPECT_EQ(unbound.captionText(), "Password to hash");
  // A button without a callback ignores presses and is not saved.
  EXPECT_FALSE(unbound.isSaveable());
}
