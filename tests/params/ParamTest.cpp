/*
 * Tests the per-GUI-index change, layout and visibility flags of parameters and the value, load
 * and label rules of single parameters. Flags are read through take calls, which report a flag and
 * clear it, so takeAll both collects and drains. ValueFixture builds a standalone PInt on a
 * ParamHarness whose root is ready. The linked-button test instead registers a button with a full
 * ParameterModel.
 */
#include "params/Param.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PHr.h"
#include "params/PInt.h"
#include "params/ParameterModel.h"
#include "params/ParamTestSupport.h"

namespace {

// Returns every index whose flag was set. Because take clears each flag it reports, a second call
// returns nothing unless something was marked in between.
std::set<int> takeAll(GuiFlags& flags) {
  std::set<int> set;
  for (int g = 0; g < kGuiIndexCount; ++g)
    if (flags.take(g)) set.insert(g);
  return set;
}

std::set<int> allIndexes() {
  std::set<int> set;
  for (int g = 0; g < kGuiIndexCount; ++g) set.insert(g);
  return set;
}

struct ValueFixture : ::testing::Test {
  PInt& makeInt() {
    param = std::make_unique<PInt>(&harness.root, harness.buffers(), 4588, 0, 255, 4096, 64, IniKeyRecord("TSYNRPD"),
                                   NameRecord("Section"), NameRecord("Name"), LabelRecord("Delay|%d packets"));
    // Only value changes are drained here. Layout and visibility flags stay set, which
    // VisibilityAndLayoutState relies on.
    for (int g = 0; g < kGuiIndexCount; ++g) param->takeChanged(g);
    return *param;
  }

  ParamHarness harness;
  std::unique_ptr<PInt> param;
};

}  // namespace

TEST(GuiFlags, ChangeMarkingRule) {
  struct Case {
    int g;
    std::set<int> marked;
  };
  // In this table -1 marks every index, 3 and 4 mark each other, 7 also marks 8, and both 1 and -2
  // mark 0 to 2. Every mark also sets index 30.
  const Case cases[] = {{-1, allIndexes()}, {4, {3, 4, 30}}, {7, {7, 8, 30}}, {1, {0, 1, 2, 30}},
                        {30, {30}},         {29, {29, 30}},  {3, {3, 4, 30}}, {-2, {0, 1, 2, 30}}};
  for (const Case& c : cases) {
    GuiFlags flags;
    flags.mark(c.g);
    EXPECT_EQ(takeAll(flags), c.marked) << "g=" << c.g;
  }
}

TEST_F(ValueFixture, TakeChangedOnceLeavesOtherIndexes) {
  PInt& p = makeInt();
  EXPECT_TRUE(p.setValue(70));
  // Taking index 5 clears only that index. Indexes 6 and 30, marked by the same setValue, stay
  // pending.
  EXPECT_TRUE(p.takeChanged(5));
  EXPECT_FALSE(p.takeChanged(5));
  EXPECT_TRUE(p.takeChanged(6));
  EXPECT_TRUE(p.takeChanged(30));
  takeAll(p.changed);
  // Setting the value the parameter already holds returns false and marks nothing.
  EXPECT_FALSE(p.setValue(70));
  EXPECT_FALSE(p.takeChanged(7));
}

TEST_F(ValueFixture, VisibilityAndLayoutState) {
  PInt& p = makeInt();
  // A new parameter has every layout and visibility flag set: a client's first
  // query sends every widget.
  EXPECT_EQ(takeAll(p.layoutChanged), allIndexes());
  EXPECT_EQ(takeAll(p.visibilityChanged), allIndexes());

  p.setVisible(true);
  EXPECT_TRUE(takeAll(p.visibilityChanged).empty());
  p.setVisible(false);
  EXPECT_EQ(takeAll(p.visibilityChanged), allIndexes());
  EXPECT_FALSE(p.isShownFor(-1));
  p.setVisible(true);
  takeAll(p.visibilityChanged);

  p.setGuiEnabled(true);
  EXPECT_TRUE(takeAll(p.layoutChanged).empty());
  p.setGuiEnabled(false);
  EXPECT_EQ(takeAll(p.layoutChanged), allIndexes());
  EXPECT_TRUE(p.visible);  // visibility does not follow without hideWhenDisabled

  p.hideWhenDisabled = true;
  // With hideWhenDisabled set, setGuiEnabled copies the disabled state into visible even though
  // the enabled state, and so the layout, does not change.
  p.setGuiEnabled(false);  // unchanged, but the visibility now follows
  EXPECT_TRUE(takeAll(p.layoutChanged).empty());
  EXPECT_FALSE(p.visible);
  // While visibility follows a disabled GUI, this request is ignored.
  p.setVisibleUnlessFollowing(true);
  EXPECT_FALSE(p.visible);
  p.setGuiEnabled(true);
  EXPECT_TRUE(p.visible);

  EXPECT_TRUE(p.isShownFor(29));
  EXPECT_TRUE(p.isActiveFor(-1));
  EXPECT_TRUE(p.isGuiFlagSet(3));
}

TEST_F(ValueFixture, GuiFlagMarksOnlyTheGeneralIndex) {
  PInt& p = makeInt();
  // Only index 30 turns dirty, and setting the same flag again marks nothing.
  p.setGuiFlag(false);
  std::set<int> dirty;
  for (int g = 0; g < kGuiIndexCount; ++g)
    if (p.takeGuiDirty(g)) dirty.insert(g);
  EXPECT_EQ(dirty, std::set<int>{30});
  EXPECT_FALSE(p.isGuiFlagSet(-1));
  EXPECT_FALSE(p.isGuiFlagSet(4));
  p.setGuiFlag(false);
  EXPECT_FALSE(p.takeGuiDirty(30));
}

TEST_F(ValueFixture, SetFromTextFollowsUserValue) {
  PInt& p = makeInt();
  // Equal value but a stale userValue: no change reported, userValue caught up
  // and every client marked all the same.
  p.setValue(80);
  takeAll(p.changed);
  EXPECT_FALSE(p.isDefault());
  EXPECT_FALSE(p.setFromText(0, "80"));
  EXPECT_EQ(p.userValue, 80);
  EXPECT_EQ(takeAll(p.changed), allIndexes());
  // Back to the default value while userValue still differs: not default.
  p.setValue(64);
  EXPECT_FALSE(p.isDefault());
  EXPECT_FALSE(p.setFromText(0, "64"));
  EXPECT_TRUE(p.isDefault());

  EXPECT_TRUE(p.acceptsLoad(false));
  // The setters chain. With loading always off and total-ini loading on, only a load whose
  // argument is true is accepted.
  p.setLoadAlways(false).setLoadFromTotalIni(true);
  EXPECT_FALSE(p.acceptsLoad(false));
  EXPECT_TRUE(p.acceptsLoad(true));
  EXPECT_TRUE(p.isPresetParam());
  p.setSaveable(false);
  EXPECT_FALSE(p.isPresetParam());
}

TEST(Param, LabelRecordsAndBaseAnswers) {
  ParamHarness harness;
  PHr separator(&harness.root, harness.buffers(), 11031, "Destinations", 4);
  // A separator's label is its text plus a bar, with no second part. It holds no value, is not
  // saved and has an empty value text.
  EXPECT_STREQ(separator.labelText(2, 0), "Destinations|");
  EXPECT_EQ(separator.labelText(2, 1), nullptr);
  EXPECT_TRUE(separator.isDefault());
  EXPECT_FALSE(separator.isGuiFlagSet(-1));
  EXPECT_FALSE(separator.isSaveable());
  EXPECT_EQ(separator.valueText(0), "");

  Param bare(&harness.root, harness.buffers(), 1, ParamType::kSubLevel, LabelRecord());
  EXPECT_EQ(bare.labelText(0, 0), nullptr);

  // Label formats keep at most 99 characters.
  const std::string longLabel(120, 'x');
  Param cut(&harness.root, harness.buffers(), 2, ParamType::kSubLevel, LabelRecord(longLabel.c_str()));
  EXPECT_EQ(std::string(cut.labelText(0, 0)), std::string(99, 'x'));
  // A null part becomes an empty string but still counts.
  LabelRecord record(nullptr, "b");
  EXPECT_EQ(record.count, 2);
  EXPECT_STREQ(record.text[0], "");
}

TEST(Param, LinkedButtonIsPressedOncePerChange) {
  ApplicationRoot root;
  TestParameters parameters;
  ParameterModel model(&parameters, &root);
  root.model = &model;
  root.ready = true;
  int presses = 0;
  // The button is registered under its id so that a parameter whose linkedId names it can press
  // it. The callback counts presses.
  auto* button = new PButton(&root, model.guiTextBuffer(0), 13000, [&](int) { ++presses; }, LabelRecord("Go|"));
  model.registerParameter(13000, button, static_cast<int>(model.parameters().size()));

  Param* enable = model.getParam(524);
  enable->linkedId = 13000;
  // A changed value presses the linked button once. Setting the same value again returns false and
  // presses nothing.
  EXPECT_TRUE(enable->setBoolAndTrigger(false));
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(enable->setBoolAndTrigger(false));
  EXPECT_EQ(presses, 1);
  // A setter of another value type leaves the parameter alone.
  EXPECT_FALSE(enable->setInt64AndTrigger(1));
  EXPECT_EQ(presses, 1);

  // While the root is not ready, nothing reaches the model.
  root.ready = false;
  // The value still changes and true is returned, but no press happens.
  EXPECT_TRUE(enable->setBoolAndTrigger(true));
  EXPECT_EQ(presses, 1);
}
