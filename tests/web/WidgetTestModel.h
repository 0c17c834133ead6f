/*
 * Builds one parameter for each widget kind over a shared ParamHarness, for tests that render or
 * query the whole set. add constructs a parameter with the harness's root and buffers ahead of its
 * own arguments. It keeps ownership in owned and the pointer in all, and returns the typed
 * pointer, so the constructor can adjust values or overwrite the type code through retype. all
 * keeps construction order, which the declaration tests rely on, and byId searches it.
 */
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "params/PBool.h"
#include "params/PBr.h"
#include "params/PButton.h"
#include "params/PDec.h"
#include "params/PDisplayOne.h"
#include "params/PDisplayTwo.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PFloatDb.h"
#include "params/PHr.h"
#include "params/PInt.h"
#include "params/PKorvelBriselError.h"
#include "params/PListManager.h"
#include "params/PMpx.h"
#include "params/PString.h"
#include "params/PSubLevel.h"
#include "params/PTilt.h"
#include "params/PWave.h"
#include "params/ParamTestSupport.h"
#include "support/WidgetTestParams.h"

// A small model holding one parameter of every widget kind the web interfaces
// know: the classes of this tree (ids 1 to 19, the MPX display and the error
// list), then the kinds no class of the tree carries (ids 20 and up, mostly
// tree classes with another type code). A line break without an id ends it.
struct WidgetTestModel {
  WidgetTestModel() {
    // One key, section and name are shared by every parameter; only labels, values and ids tell
    // them apart.
    const IniKeyRecord key("K");
    const NameRecord section("S");
    const NameRecord name("N");
    add<PBool>(1, true, 2, key, section, name, LabelRecord("Lock|%s"));
    // The range is 0 to 10, but the value is forced to 15 afterwards, past the maximum; the
    // declaration writes "15.0".
    auto* over = add<PFloat>(2, 0.0f, 10.0f, 1.0f, 0.0f, 1, 1, key, section, name, LabelRecord("F|%.1f"), 1.0f);
    over->value = 15.0f;
    auto* nan = add<PFloat>(3, 0.0f, 10.0f, 1.0f, 0.0f, 1, 1, key, section, name, LabelRecord("F|%.1f"), 1.0f);
    // A NaN value, which the declaration writes as "nan".
    nan->value = std::numeric_limits<float>::quiet_NaN();
    add<PFloatDb>(4, 0.001f, 1.0f, 1.0f, 0.5f, 1, 1, 1.0f, 1.0f, key, section, name, LabelRecord("Db|%.1f"));
    add<PTilt>(5, 0.0f, key, section, name, LabelRecord("Tilt|%.1f"));
    add<PInt>(6, 0, 4, 1, 2, key, section, name, LabelRecord("I|%d"));
    // Minimum and maximum are both 3: a slider with no span, declared with undefined steps.
    add<PInt>(7, 3, 3, 1, 3, key, section, name, LabelRecord("I|%d"));
    add<PDec>(8, 5, 0, 99999, 42, key, section, name, LabelRecord("Port|%d"));
    // The entry for 20 gets header level 1, which its declaration shows as l:1.
    choices = {{10, "a", "A"}, {20, "b", "B \"quoted\""}, {30, "c", "C"}};
    choices[1].headerLevel = 1;
    // Each enum gets a pointer into choices, so the vector must not grow or be reassigned while
    // these parameters live.
    add<PEnum>(9, choices.data(), false, 3, 1, 20, key, section, name, LabelRecord("E|%s"));
    // Built with the flag set and then given the text "gone", which matches no choice; its
    // declaration adds -9999 "gone (not detected)" to the list.
    auto* lost = add<PEnum>(10, choices.data(), true, 3, 1, 10, key, section, name, LabelRecord("E|%s"));
    lost->setFromText(0, "gone");
    // Count 0: no choices, declared with an empty list and "ENUM NOT INITIALIZED".
    add<PEnum>(11, choices.data(), false, 0, 1, 0, key, section, name, LabelRecord("E|%s"));
    add<PSubLevel>(12, 1, LabelRecord("Page"));
    add<PHr>(13, "Group", 1);
    add<PString>(14, 64, "it's", key, section, name, LabelRecord("Name|%s"));
    // A password field (last argument true): its text "typed" is not written into the declaration,
    // which carries "".
    add<PString>(15, 128, "typed", key, section, name, LabelRecord("Password|%s"), "", true);
    add<PButton>(16, [](int) {}, LabelRecord("Press"));
    add<PWave>(17, nullptr, nullptr, 0.0f, true, false, 0, key, section, name);
    // PMpx and PKorvelBriselError take no id argument and go through own directly; their ids are
    // the class constants 10251 and 11086.
    all.push_back(own(std::make_unique<PMpx>(&harness.root, harness.buffers(), nullptr)));
    all.push_back(own(std::make_unique<PKorvelBriselError>(&harness.root, harness.buffers())));
    add<PListManager>(18, 0, 99, 1, 5, key, section, name, LabelRecord("Rows|%d"), 1, PListManager::ClearRow{},
                      PListManager::MoveRow{}, PListManager::ShowRow{});
    // The line break is built without an id and given 19 afterwards.
    auto* unknown = add<PBr>(1);
    unknown->id = 19;  // a line break with an id: a type without a declaration of its own

    // Sliders over 1,000 steps (own steps 10, 10, 100): 5 declares 1, 1, 10.
    retype(add<PFloat>(20, 0.0f, 100.0f, 1.0f, 25.0f, 1, 1, key, section, name, LabelRecord("Fixed|%.1f"), 1.0f),
           ParamType::kFixedStepFloat);
    retype(add<PFloat>(21, 0.0f, 100.0f, 1.0f, 75.0f, 1, 1, key, section, name, LabelRecord("Own|%.1f"), 1.0f),
           ParamType::kSteppedFloat);
    // Value 0xa5 = 165, declared both as "165" and as the hex text "a5".
    retype(add<PDec>(22, 6, 0, 1 << 24, 0xa5, key, section, name, LabelRecord("Mask|%d")), ParamType::kHex);
    actions = {{0, "none", ""}, {1, "run", "Run 'now'"}};
    retype(add<PEnum>(23, actions.data(), false, 2, 1, 1, key, section, name, LabelRecord("Do|%s")),
           ParamType::kEnumAction);
    add<TestEqualiser>(24, true);
    add<PDisplayOne>(25, 60.0f, 3);
    add<PDisplayTwo>(26, 60.0f, 1.0f, 5);
    add<TestDbScale>(27, 60.0f, -10.5f);
    retype(add<PWave>(28, nullptr, nullptr, 0.0f, true, false, 0, key, section, name), ParamType::kSecondWave);
    add<TestWidgetParam>(29, ParamType::kMultiband);
    add<TestWidgetParam>(30, ParamType::kRf);
    add<TestDisplayText>(31, "Status|", "on \"air\"\n", 40);
    add<TestWidgetParam>(32, ParamType::kSpectrum);
    add<TestWidgetParam>(33, ParamType::kReceiver);
    add<TestLink>(34, "Manual|", "/files/manual.html?a=1&b=\"2\"", false);
    add<TestLink>(35, "Send 'it'|", "/upload", true)->guiEnabled = false;  // declared enabled all the same
    // Kinds only the classic page draws; the declarations know them not.
    add<TestWidgetParam>(36, 1);
    retype(add<PEnum>(37, choices.data(), false, 3, 1, 30, key, section, name, LabelRecord("L|%s")), 12);
    retype(add<PEnum>(38, choices.data(), false, 3, 1, 10, key, section, name, LabelRecord("M|%s")), 49);
    add<TestWidgetParam>(39, 27);

    // This must stay last: a test checks that output is still sent when the final entry writes
    // nothing.
    all.push_back(own(std::make_unique<PBr>(&harness.root, harness.buffers(), 1)));  // no id: skipped
  }

  template <typename P, typename... A>
  P* add(A&&... args) {
    // Root and buffers always come first, then the caller's arguments as given.
    auto p = std::make_unique<P>(&harness.root, harness.buffers(), std::forward<A>(args)...);
    P* raw = p.get();
    all.push_back(own(std::move(p)));
    return raw;
  }
  Param* own(std::unique_ptr<Param> p) {
    owned.push_back(std::move(p));
    return owned.back().get();
  }
  // Overwrites only the type code; the object keeps its class and its values.
  static void retype(Param* p, int typeCode) { p->typeCode = typeCode; }
  // A linear search in construction order. The first match wins, and an unknown id throws
  // out_of_range.
  Param& byId(int id) {
    for (Param* p : all) {
      if (p->id == id) return *p;
    }
    throw std::out_of_range("no parameter " + std::to_string(id));
  }

  // Declared first, so it is destroyed after the parameters built over it.
  ParamHarness harness;
  std::vector<ChoiceEntry> choices;
  std::vector<ChoiceEntry> actions;
  // Owns every parameter. all only points into it, and being declared later it is destroyed first.
  std::vector<std::unique_ptr<Param>> owned;
  std::vector<Param*> all;
};
