/*
 * Checks that refreshGuiLayout enables 8088 only for version "4", enables 8094 only when 8088 is
 * also on, and enables the choices 8095 and 8096 only when 8094 is on as well. Each case builds a
 * fresh, fully wired model, sets the three values as text, refreshes and reads guiEnabled.
 */
#include <gtest/gtest.h>

#include "app/ApplicationRoot.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"

namespace {

struct LayoutCase {
  const char* version;  // the choice's short text, "1".."4"
  bool plus;
  bool vbr;
  bool plusEnabled, vbrEnabled, choicesEnabled;
};

// The last three fields of each row are the expected guiEnabled of 8088, of 8094, and of 8095 and
// 8096 together.
const LayoutCase kCases[] = {
    {"4", true, true, true, true, true},     {"4", true, false, true, true, false},
    {"4", false, true, true, false, false},  {"3", true, true, false, false, false},
    {"1", false, false, false, false, false},
};

}  // namespace

TEST(RefreshGuiLayout, PlusAndVbrConditionsFollowVersionAndSwitches) {
  for (const LayoutCase& c : kCases) {
    SCOPED_TRACE(std::string(c.version) + (c.plus ? " plus" : "") + (c.vbr ? " vbr" : ""));
    ApplicationRoot root;
    TestParameters parameters;
    ParameterModel model(&parameters, &root);
    root.parameters = &parameters;
    root.model = &model;
    root.ready = true;
    model.getParam(6637)->setFromText(0, c.version);
    model.getParam(8088)->setFromText(0, c.plus ? "1" : "0");
    model.getParam(8094)->setFromText(0, c.vbr ? "1" : "0");
    model.refreshGuiLayout(&parameters);
    EXPECT_EQ(model.getParam(8088)->guiEnabled.load(), c.plusEnabled);
    EXPECT_EQ(model.getParam(8094)->guiEnabled.load(), c.vbrEnabled);
    EXPECT_EQ(model.getParam(8095)->guiEnabled.load(), c.choicesEnabled);
    EXPECT_EQ(model.getParam(8096)->guiEnabled.load(), c.choicesEnabled);
  }
}
