/*
 * Exercises ParameterModel::refreshGuiLayout and ApplicationRoot::refreshGuiState. Each test sets
 * parameters by id through their text form, refreshes, and then reads every parameter's guiEnabled
 * and visible flags or its per-GUI-index layout, visibility and changed marks. The fixture builds
 * one model over TestParameters and the root and links the two both ways, so the tests need no
 * other setup. The cases cover the stream version, Plus and VBR dependencies, the web, GPS, key
 * and per-row enables, list growth when rows change, the rate offset, and a repeated refresh that
 * must leave no marks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ApplicationRoot.h"
#include "params/PInt.h"
#include "params/PListManager.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"
#include "web/ParamChangedForGui.h"

namespace {

class LayoutTest : public ::testing::Test {
 protected:
  // This runs after root and parameters are constructed, since both are declared before model, so
  // the addresses handed to the model are valid; the root then gets the model and parameters back
  // and is marked ready.
  LayoutTest() {
    model = std::make_unique<ParameterModel>(&parameters, &root);
    root.parameters = &parameters;
    root.model = model.get();
    root.ready = true;
  }

  Param& param(int id) { return *model->getParam(id); }
  bool enabled(int id) { return param(id).guiEnabled.load(); }
  bool visible(int id) { return param(id).visible.load(); }
  // Every change in these tests goes through setFromText with index 0, so text parsing takes part
  // as well.
  void set(int id, const char* text) { param(id).setFromText(0, text); }
  // Consumes every layout and visibility mark; true when one was set.
  bool takeLayoutMarks() {
    // The take call is on the left of each ||, so it runs for every mark even after one was found;
    // with any on the left, the first set mark would stop the rest from being cleared.
    bool any = false;
    for (Param* p : model->parameters()) {
      for (int g = 0; g < kGuiIndexCount; ++g) {
        any = p->layoutChanged.take(g) || any;
        any = p->visibilityChanged.take(g) || any;
      }
    }
    return any;
  }

  ApplicationRoot root;
  TestParameters parameters;
  std::unique_ptr<ParameterModel> model;
};

}  // namespace

// Read a row like {"4", false, true}: VBR is on, but with Plus off 8094 is still hidden; 8095 and
// 8096 only turn enabled and visible in the last row, where version "4", Plus and VBR are all set.
TEST_F(LayoutTest, StreamVersionPlusAndVbr) {
  // Each row: version, Plus, VBR; then enabled/visible of 8088, 4016, 6682,
  // 8089, 8094, 8095, 8096 as "EV" pairs (1/0).
  const struct {
    const char* version;
    bool plus, vbr;
    const char* states;
  } cases[] = {
      {"1", true, true, "00 11 10 10 00 00 00"},   {"2", true, true, "00 10 11 10 00 00 00"},
      {"3", false, false, "00 10 11 10 00 00 00"}, {"4", false, true, "11 10 11 10 00 00 00"},
      {"4", true, false, "11 10 10 11 11 00 00"},  {"4", true, true, "11 10 10 11 11 11 11"},
  };
  const int ids[] = {8088, 4016, 6682, 8089, 8094, 8095, 8096};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.plus ? " plus" : "") + (c.vbr ? " vbr" : ""));
    set(6637, c.version);
    set(8088, c.plus ? "1" : "0");
    set(8094, c.vbr ? "1" : "0");
    // One refresh after all three sets, so the flags reflect the combination and not each change
    // on its own.
    model->refreshGuiLayout(&parameters);
    std::string states;
    for (int id : ids) {
      if (!states.empty()) states += ' ';
      states += enabled(id) ? '1' : '0';
      states += visible(id) ? '1' : '0';
    }
    EXPECT_EQ(states, c.states);
  }
  // Plus stays stored on but counts off under version "2".
  set(6637, "2");
  model->refreshGuiLayout(&parameters);
  // The loop's last row left Plus and VBR stored on, yet under version "2" both 8088 and 8094 are
  // hidden while 6682 shows.
  EXPECT_FALSE(visible(8088));
  EXPECT_TRUE(visible(6682));
  EXPECT_FALSE(visible(8094));
}

TEST_F(LayoutTest, WebGpsKeysAndRows) {
  model->refreshGuiLayout(&parameters);
  // Drains the marks from the first refresh, so the check below sees only the marks caused by
  // turning 524 off.
  takeLayoutMarks();
  set(524, "0");
  model->refreshGuiLayout(&parameters);
  EXPECT_FALSE(enabled(525));
  EXPECT_FALSE(enabled(4121));
  // Disabling the port raises a layout mark for every GUI index, not just one client.
  for (int g = 0; g < kGuiIndexCount; ++g) EXPECT_TRUE(param(525).layoutChanged.isSet(g));
  set(524, "1");
  model->refreshGuiLayout(&parameters);
  EXPECT_TRUE(enabled(525) && enabled(4121));

  // Reading the cases: gps "0" disables all ten; with "Other input" and NMEA off the first seven
  // are enabled; with COM1 and NMEA on everything is enabled except 6760, the second id.
  const int gpsIds[] = {6759, 6760, 8213, 7776, 13023, 11771, 13024, 13025, 13037, 13041};
  const struct {
    const char* gps;
    const char* device;
    const char* nmea;
    const char* states;  // enabled of gpsIds
  } gpsCases[] = {
      {"0", "Other input", "1", "0000000000"},
      {"1", "Other input", "0", "1111111000"},
      {"1", "COM1", "1", "1011111111"},
  };
  for (const auto& c : gpsCases) {
    SCOPED_TRACE(std::string(c.gps) + " " + c.device + " " + c.nmea);
    set(6679, c.gps);
    set(6759, c.device);
    set(13024, c.nmea);
    model->refreshGuiLayout(&parameters);
    std::string states;
    for (int id : gpsIds) states += enabled(id) ? '1' : '0';
    EXPECT_EQ(states, c.states);
  }

  // No stream key: protection and the active key disabled; the key text is cut.
  std::memset(parameters.settings.keyText, 'a', sizeof parameters.settings.keyText - 1);
  model->refreshGuiLayout(&parameters);
  EXPECT_FALSE(enabled(5349));
  EXPECT_FALSE(enabled(5350));
  EXPECT_EQ(std::strlen(parameters.settings.keyText), 32u);
  EXPECT_FALSE(enabled(11285));
  std::strcpy(parameters.settings.keyPassword, "typed");
  parameters.settings.keyPresent = true;
  set(5349, "1");
  // Key present, a typed password and 5349 set: the refresh now enables 11285, 5349 and 5350.
  model->refreshGuiLayout(&parameters);
  EXPECT_TRUE(enabled(11285));
  EXPECT_TRUE(enabled(5349) && enabled(5350));

  // Row 7's "On" box decides its IP, port and NIC.
  set(4217 + 7, "0");
  // Row r's controls sit at fixed offsets: 4217 + r is the "On" box and 4317, 4417 and 4653 + r
  // are the fields it governs.
  model->refreshGuiLayout(&parameters);
  for (int id : {4317 + 7, 4417 + 7, 4653 + 7}) EXPECT_FALSE(enabled(id)) << id;
  set(4217 + 7, "1");
  model->refreshGuiLayout(&parameters);
  for (int id : {4317 + 7, 4417 + 7, 4653 + 7}) EXPECT_TRUE(enabled(id)) << id;
}

TEST_F(LayoutTest, ChangedRowsGrowTheList) {
  auto& list = dynamic_cast<PListManager&>(param(6998));
  model->refreshGuiLayout(&parameters);
  const int64_t usedBefore = list.usedCount;
  list.setValue(3);
  // markChanged(-1) on row 5's NIC makes the refresh mark row 5 as used and raise usedCount by
  // one; marking it again adds nothing.
  param(4653 + 5).markChanged(-1);
  model->refreshGuiLayout(&parameters);
  EXPECT_EQ(list.rowUsed[5], 1);
  EXPECT_EQ(list.usedCount, usedBefore + 1);
  param(4653 + 5).markChanged(-1);
  model->refreshGuiLayout(&parameters);
  EXPECT_EQ(list.usedCount, usedBefore + 1);  // counted once
  // The list value is the larger of what was set (3) and the used count.
  EXPECT_EQ(list.getValue(), std::max<int64_t>(3, usedBefore + 1));

  // Two rows changed in one pass both count: showing the rows after the first
  // must not swallow the second one's change.
  param(4217 + 8).markChanged(-1);
  param(4317 + 9).markChanged(-1);
  model->refreshGuiLayout(&parameters);
  EXPECT_EQ(list.rowUsed[8], 1);
  EXPECT_EQ(list.rowUsed[9], 1);

  // In compacted mode the value follows the highest changed row plus one: row 5 gives 6, then rows
  // 6 and 8 give 9, and both typed addresses keep their values.
  list.compacted = true;
  list.setValue(3);
  param(4653 + 5).markChanged(-1);
  model->refreshGuiLayout(&parameters);
  EXPECT_EQ(list.getValue(), 6);
  // Rows 6 and 8 set in one go: the count covers both and neither is reset.
  set(4317 + 6, "192.0.2.6");
  set(4317 + 8, "192.0.2.8");
  model->refreshGuiLayout(&parameters);
  EXPECT_EQ(list.getValue(), 9);
  EXPECT_EQ(param(4317 + 6).valueText(0), "192.0.2.6");
  EXPECT_EQ(param(4317 + 8).valueText(0), "192.0.2.8");
}

TEST_F(LayoutTest, RateOffsetAndIdempotentRefresh) {
  auto& limiter = dynamic_cast<PInt&>(param(4590));
  parameters.settings.totalKbps = 352;
  EXPECT_EQ(root.displayLookBack, -1.0f);
  // The first refresh for index 29 moves displayLookBack from -1 to 0 and copies totalKbps into
  // the limiter's displayOffset.
  root.refreshGuiState(29);
  EXPECT_EQ(root.displayLookBack, 0.0f);
  EXPECT_EQ(limiter.displayOffset, 352);
  // Drains index 5's change marks so that the next check sees only the mark caused by moving from
  // 352 to 400.
  while (limiter.takeChanged(5)) {
  }
  parameters.settings.totalKbps = 400;
  root.refreshGuiState(29);
  EXPECT_EQ(limiter.displayOffset, 400);
  EXPECT_TRUE(limiter.takeChanged(5));
  EXPECT_FALSE(limiter.takeChanged(5));

  // The second of two refreshes without a change leaves no mark at all.
  root.refreshGuiState(29);
  // Clears the changed state for GUI index 5 and all layout marks, so the second refresh starts
  // from nothing pending.
  for (Param* p : model->parameters()) paramChangedForGui(*p, 5);
  takeLayoutMarks();
  root.refreshGuiState(29);
  EXPECT_FALSE(takeLayoutMarks());
  for (Param* p : model->parameters()) EXPECT_FALSE(paramChangedForGui(*p, 5)) << p->id;
}
