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
  EXPECT_TRUE(ip->setValue(seventy.c_str()));
  EXPECT_EQ(ip->getValue(), std::string(64, 'a'));
  EXPECT_TRUE(ip->takeTextChanged());
  EXPECT_FALSE(ip->takeTextChanged());
  clearAll(*ip);
  // Equal in the first 64 characters: no change.
  EXPECT_FALSE(ip->setValue((std::string(64, 'a') + "zzz").c_str()));
  EXPECT_FALSE(ip->setValue(std::string(64, 'a').c_str()));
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
  EXPECT_TRUE(ip->setFromText(0, ""));
  EXPECT_TRUE(ip->isDefault());
}

TEST_F(TextFixture, PatternRefusesAndReportsTheText) {
  auto p = make(32, "[0-9a-f]*");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(p->setValue("xyz"));
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line, "PARAM_TSYN_IP_0: Rejected string \"xyz\" because of mismatch with regular expression \"[0-9a-f]*\"\n");
  EXPECT_EQ(p->getValue(), "");
  EXPECT_TRUE(p->setValue("00ff"));
  EXPECT_FALSE(p->acceptsText("00fg"));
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
  for (const Case& c : {Case{"1", true}, Case{"0", false}, Case{"YES", false}, Case{"7", true}})
    EXPECT_EQ(web.parseText(0, c.text), c.value) << c.text;
  web.setValue(false);
  EXPECT_EQ(web.displayText(), "NO");
  EXPECT_EQ(web.valueText(0), "0");
  EXPECT_TRUE(web.setBoolAndTrigger(true));
  EXPECT_TRUE(web.isEffectivelyOn());
  web.setGuiEnabled(false);
  EXPECT_FALSE(web.isEffectivelyOn());
}

TEST(PButton, PressIsGatedByEnabledStateAndGuiFlag) {
  ParamHarness harness;
  int lastClient = -1;
  int presses = 0;
  PButton button(&harness.root, harness.buffers(), 11287, [&](int g) { lastClient = g; ++presses; },
                 LabelRecord("Activate hash|"));
  EXPECT_EQ(button.captionText(), "Activate hash");
  button.press(5);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(lastClient, 5);

  button.setGuiEnabled(false);
  button.press(5);
  EXPECT_EQ(presses, 1);
  button.setGuiEnabled(true);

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
  EXPECT_FALSE(unbound.isSaveable());
}
