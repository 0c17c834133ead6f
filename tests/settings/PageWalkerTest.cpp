/*
 * Tests the page walker that ModelHarness runs over the parameter model: processPages updates
 * display state such as visibility, labels and list row counts, and readPages copies parameter
 * values into SettingsParameters and StreamSettings. Parameters are reached by numeric id,
 * destination rows at a base id plus the row index (4217 enabled, 4317 host, 4417 port, 4653
 * interface). Copies happen only for parameters changed since the last pass, so values that other
 * code wrote into the settings survive a pass.
 */
#include "settings/PageWalker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "params/PBool.h"
#include "params/PDec.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PListManager.h"
#include "params/PString.h"
#include "settings/AppliedSettings.h"
#include "settings/ApplySettings.h"
#include "settings/FakeApplyTarget.h"
#include "settings/SettingsTestSupport.h"

namespace {

struct PageFixture : ::testing::Test {
  // The harness gets no sound cards and two network interfaces, eth0 and wlan0.
  PageFixture() : h({}, {{"eth0", "192.168.1.2", "", 2}, {"wlan0", "10.0.0.3", "", 3}}) {}
  Param* param(int id) { return h.model->getParam(id); }
  StreamSettings& s() { return h.parameters.settings; }

  TempHome home;
  ModelHarness h;
};

}  // namespace

TEST_F(PageFixture, WalkStateAtTheEnd) {
  h.processPages();
  // Both passes run to the end of the model and leave the same last section.
  EXPECT_EQ(h.lastIndex, h.model->parameterCount());
  EXPECT_EQ(h.lastSection, "Input sound card");
  h.readPages();
  EXPECT_EQ(h.lastIndex, h.model->parameterCount());
  EXPECT_EQ(h.lastSection, "Input sound card");
}

TEST_F(PageFixture, BitRateVisibility) {
  struct Case {
    int version;
    bool plusOn;
    bool plusCondition;
    bool v1, v2, plus;  // expected visibility of 4016, 6682, 8089
  };
  // Version 0 shows only 4016, versions 1 to 3 show 6682, and 8089 replaces 6682 only when the
  // version is 3, the switch is on and its guiEnabled condition holds.
  const Case cases[] = {
      {0, false, true, true, false, false},  {1, false, true, false, true, false},
      {2, false, true, false, true, false},  {3, false, true, false, true, false},
      {3, true, true, false, false, true},   {3, true, false, false, true, false},
  };
  auto* plus = dynamic_cast<PBool*>(param(8088));
  for (const Case& c : cases) {
    // The trace is version * 100 + switch * 10 + condition, so 310 is version 3 with the switch on
    // and the condition off.
    SCOPED_TRACE(c.version * 100 + c.plusOn * 10 + c.plusCondition);
    dynamic_cast<PEnum*>(param(6637))->setValue(c.version);
    plus->setValue(c.plusOn);
    plus->guiEnabled = c.plusCondition;
    h.processPages();
    EXPECT_EQ(param(4016)->visible.load(), c.v1);
    EXPECT_EQ(param(6682)->visible.load(), c.v2);
    EXPECT_EQ(param(8089)->visible.load(), c.plus);
    h.readPages();
    EXPECT_EQ(s().plusMode, c.plusOn);  // the switch's own value
  }
  // An entry whose visibility follows its layout condition keeps it.
  param(4016)->hideWhenDisabled = true;
  param(4016)->setVisible(false);
  dynamic_cast<PEnum*>(param(6637))->setValue(0);
  h.processPages();
  // With hideWhenDisabled set, version 0 no longer makes 4016 visible.
  EXPECT_FALSE(param(4016)->visible.load());
}

TEST_F(PageFixture, RateLimiterShowsTheEffectiveRate) {
  SettingsParameters& p = h.parameters;
  AppliedSettings applied;
  FakeApplyTarget target;
  ApplyContext context{p.settings, applied, p.config, target, {}};
  h.readPages();
  // Apply fills totalKbps, which the next processPages shows on the label of 4590.
  applySettings(context);
  EXPECT_EQ(s().totalKbps, 340);
  // Clears any earlier change mark on label 5 so the checks below see only the mark this pass
  // sets.
  param(4590)->takeChanged(5);
  h.processPages();
  EXPECT_TRUE(param(4590)->takeChanged(5));
  h.processPages();
  // A second pass with the same total sets no new mark.
  EXPECT_FALSE(param(4590)->takeChanged(5));
  // 440 is the 340 kbit/s total plus 100, and (340 + 100) × 125 is the 55000 byte limit seen in
  // the apply tests.
  EXPECT_STREQ(param(4590)->labelText(5, 0), "Limit rate below|440 kbit/s");
}

TEST_F(PageFixture, InterfaceTextCopiedOnceAndRowsGrow) {
  auto* list = dynamic_cast<PListManager*>(param(6998));
  h.processPages();  // consume construction-time marks
  ASSERT_EQ(list->getValue(), 1);
  ASSERT_TRUE(param(4653 + 7)->setFromText(0, "wlan0"));
  h.processPages();
  // The chosen interface text reaches row 7 on the pass after it is set.
  EXPECT_STREQ(s().destInterfaceName[7], "wlan0");
  std::strcpy(s().destInterfaceName[7], "other");
  h.processPages();
  // It is not copied again while the parameter is unchanged, so the direct write stays.
  EXPECT_STREQ(s().destInterfaceName[7], "other");

  // Not compacted: row 7 was used above; rows 5, 9, 5 follow.
  EXPECT_EQ(list->usedCount, 1);
  // usedCount counts distinct rows touched and the list value follows it: row 5 makes 2, row 9
  // makes 3, and row 5 again changes nothing.
  dynamic_cast<PDec*>(param(4417 + 5))->setValue(9000);
  h.processPages();
  EXPECT_EQ(list->usedCount, 2);
  EXPECT_EQ(list->getValue(), 2);
  dynamic_cast<PBool*>(param(4217 + 9))->setValue(true);
  h.processPages();
  EXPECT_EQ(list->usedCount, 3);
  EXPECT_EQ(list->getValue(), 3);
  dynamic_cast<PString*>(param(4317 + 5))->setValue("host");
  h.processPages();
  EXPECT_EQ(list->usedCount, 3);

  // In compacted mode the value grows only to cover the highest row touched: row 1 fits within 3,
  // while row 4 needs 5.
  list->compacted = true;
  list->setValue(3);
  h.processPages();
  dynamic_cast<PBool*>(param(4217 + 1))->setValue(true);
  h.processPages();
  EXPECT_EQ(list->getValue(), 3);
  dynamic_cast<PBool*>(param(4217 + 4))->setValue(true);
  h.processPages();
  EXPECT_EQ(list->getValue(), 5);
}

TEST_F(PageFixture, ReadCopiesValuesAndTextsOnlyWhenChanged) {
  dynamic_cast<PDec*>(param(525))->setValue(9090);
  dynamic_cast<PBool*>(param(4217 + 0))->setValue(true);
  dynamic_cast<PString*>(param(4317 + 0))->setValue("192.0.2.9");
  dynamic_cast<PDec*>(param(4417 + 0))->setValue(9100);
  // Setting 542 from the text "2" gives an inputGain of 2.0.
  param(542)->setFromText(0, "2");
  h.readPages();
  EXPECT_EQ(h.parameters.webPort, 9090);
  EXPECT_TRUE(s().destEnabled[0]);
  EXPECT_STREQ(s().destHost[0], "192.0.2.9");
  EXPECT_EQ(s().destPort[0], 9100);
  EXPECT_FLOAT_EQ(s().inputGain, 2.0f);

  std::strcpy(h.parameters.webWhiteList, "written elsewhere");
  std::strcpy(s().destHost[1], "kept");
  // Nothing changed since the last read, so the fields written directly are left alone.
  h.readPages();
  EXPECT_STREQ(h.parameters.webWhiteList, "written elsewhere");
  EXPECT_STREQ(s().destHost[1], "kept");
  dynamic_cast<PString*>(param(4121))->setValue("10.0.0.0/8");
  h.readPages();
  // Once 4121 changes, its text replaces the one written elsewhere.
  EXPECT_STREQ(h.parameters.webWhiteList, "10.0.0.0/8");
}

TEST_F(PageFixture, LoadedKeyIsHandedOverOnce) {
  const std::string file = home.path("Tessaryn_Encoder.ini");
  writeWholeFile(file,
                 "[Korvel Tessaryn Rarerud]\r\nKorvel Tessaryn  version=4\r\n"
                 "Stream hash key=00112233445566778899aabbccddeeff\r\n");
  // Loads a file that carries a stored key, then reads the pages.
  h.model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
  h.readPages();
  // The key is handed over once and copied into keyText, and gui flag 0 of 5350 ends up cleared.
  ASSERT_EQ(h.parameters.keyHandOvers.size(), 1u);
  EXPECT_EQ(h.parameters.keyHandOvers[0], "00112233445566778899aabbccddeeff");
  EXPECT_STREQ(s().keyText, "00112233445566778899aabbccddeeff");
  EXPECT_FALSE(param(5350)->isGuiFlagSet(0));
  h.readPages();
  // A second read finds nothing new and hands over nothing.
  EXPECT_EQ(h.parameters.keyHandOvers.size(), 1u);
}

TEST_F(PageFixture, PassKeepsSecretsAndDisplaysOutOfSaving) {
  h.processPages();
  // After one pass 11284, 11286 and 10389 are not saveable and 524 is not a preset parameter, and
  // the pass has set the display sizes of 10389 and 458.
  EXPECT_FALSE(param(11284)->isSaveable());
  EXPECT_FALSE(param(11286)->isSaveable());
  EXPECT_FALSE(param(10389)->isSaveable());
  EXPECT_FALSE(param(524)->isPresetParam());
  EXPECT_EQ(param(10389)->heightPercent, 300);
  EXPECT_EQ(param(458)->widthPercent, 100);
}
