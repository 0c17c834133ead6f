/*
 * Checks the integer parameters PInt and the decimal-entry PDec, along with PListManager, which
 * keeps a count of visible list rows and calls back to clear, move and show rows. IntFixture
 * builds parameters through factories. ListFixture records every callback in per-row vectors, so a
 * test can read which rows were shown and how often each row was cleared. The tests trace how
 * client floats, typed text and 64-bit setters are clamped or refused, how slider steps round, and
 * how the list value interacts with used rows, compaction and root readiness.
 */
#include "params/PInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "params/PDec.h"
#include "params/PListManager.h"
#include "params/ParamTestSupport.h"

namespace {

struct IntFixture : ::testing::Test {
  std::unique_ptr<PInt> makeInt(int64_t minimum, int64_t maximum, int64_t value, const char* label = "Delay|%d packets") {
    return std::make_unique<PInt>(&harness.root, harness.buffers(), 4588, minimum, maximum, 4096, value,
                                  IniKeyRecord("TSYNRPD"), NameRecord("Section"), NameRecord("Name"),
                                  LabelRecord(label));
  }
  std::unique_ptr<PDec> makePort(int value) {
    return std::make_unique<PDec>(&harness.root, harness.buffers(), 525, 5, 1, 65535, value, IniKeyRecord("WebPort"),
                                  NameRecord("Web interface"), NameRecord("Port"), LabelRecord("Port|%d"));
  }

  ParamHarness harness;
};

// A list manager over rows whose visibility and clears are recorded.
struct ListFixture : ::testing::Test {
  void SetUp() override {
    // The vectors cover the 100 rows the manager can hold, indexed directly by the row numbers the
    // callbacks pass.
    shown.assign(100, false);
    cleared.assign(100, 0);
    // Bounds are 1 and 100; the lambdas record clears per row, moves as from-to pairs, and the
    // latest visibility of each row.
    list = std::make_unique<PListManager>(
        &harness.root, harness.buffers(), 6998, 1, 100, 1000, 1, IniKeyRecord("tsynNofO"), NameRecord("Section"),
        NameRecord("Number of active outputs"), LabelRecord("Tessaryn targets"), 0,
        [this](int64_t row) { ++cleared[static_cast<std::size_t>(row)]; },
        [this](int64_t from, int64_t to) { moves.emplace_back(from, to); },
        [this](int64_t row, bool on) { shown[static_cast<std::size_t>(row)] = on; });
  }
  // Collects the rows whose last show callback passed true.
  std::set<int> shownRows() const {
    std::set<int> rows;
    for (int i = 0; i < 100; ++i)
      if (shown[static_cast<std::size_t>(i)]) rows.insert(i);
    return rows;
  }

  ParamHarness harness;
  std::unique_ptr<PListManager> list;
  std::vector<bool> shown;
  std::vector<int> cleared;
  std::vector<std::pair<int64_t, int64_t>> moves;
};

}  // namespace

TEST_F(IntFixture, ClientFloatsBeyondTheRangeSaturateAndNaNMovesNothing) {
  auto port = makePort(8080);
  // Positions far outside 0..1 saturate at the bounds 1 and 65535.
  port->setPosition(40000.0f);
  EXPECT_EQ(port->getValue(), 65535);
  port->setPosition(-40000.0f);
  EXPECT_EQ(port->getValue(), 1);
  ASSERT_TRUE(port->setValue(8080));
  port->stepBy(1e30f, 1);
  EXPECT_EQ(port->getValue(), 65535);
  port->stepBy(-1e30f, 1);
  EXPECT_EQ(port->getValue(), 1);
  ASSERT_TRUE(port->setValue(8080));
  port->moveBy(1e30f, 3);
  EXPECT_EQ(port->getValue(), 65535);
  port->moveBy(-1e30f, 3);
  EXPECT_EQ(port->getValue(), 1);
  ASSERT_TRUE(port->setValue(8080));
  // NaN through any of the three float entry points leaves the value at 8080.
  port->stepBy(NAN, 1);
  port->moveBy(NAN, 3);
  port->setPosition(NAN);
  EXPECT_EQ(port->getValue(), 8080);
}

TEST_F(IntFixture, ParsesClampsAndFormats) {
  auto p = makeInt(0, 255, 64);
  struct Case {
    const char* text;
    long long value;
  };
  // parseText clamps to 0..255 and truncates fractions, and text with no number, including nan,
  // reads as 0.
  for (const Case& c : {Case{"300", 255}, Case{"-7", 0}, Case{"12.9", 12}, Case{"abc", 0}, Case{"nan", 0}})
    EXPECT_EQ(p->parseText(0, c.text), c.value) << c.text;
  // Every path clamps: the 64-bit web setter, the slider, the settings file.
  EXPECT_TRUE(p->setInt64AndTrigger(1000));
  EXPECT_EQ(p->value, 255);
  p->setValue(-5);
  EXPECT_EQ(p->value, 0);
  p->setValue(4);
  EXPECT_STREQ(p->labelText(6, 0), "Delay|4 packets");
  EXPECT_STREQ(p->fieldText(6), "4");
  EXPECT_EQ(p->valueText(0), "4");
  // Only one label is defined, so label index 1 yields nullptr.
  EXPECT_EQ(p->labelText(6, 1), nullptr);
  EXPECT_FLOAT_EQ(p->range(), 255.0f);
  EXPECT_FLOAT_EQ(p->position(), 4.0f / 255.0f);
  EXPECT_EQ(p->fromNormalized(0, 0.5f), 255);  // 2048.125 clamped
  // Half of the 255 range is 127.5, which is rounded to 128.
  p->setPosition(0.5f);
  EXPECT_EQ(p->value, 128);
}

TEST_F(IntFixture, RateLimiterFieldTextUsesTheDisplayOffset) {
  auto p = makeInt(0, 512, 100, "Limit rate below|%d kbit/s");
  // The offset shifts only the shown numbers: label and field show 100 + 128 = 228, while the
  // value text keeps the stored 100.
  p->setDisplayOffset(128);
  EXPECT_STREQ(p->labelText(0, 0), "Limit rate below|228 kbit/s");
  EXPECT_STREQ(p->fieldText(0), "228");
  EXPECT_EQ(p->valueText(0), "100");
  // Field text is taken in shown units, so 600 - 128 = 472 is stored. Text of 700 would store 572,
  // above 512, and is refused with no clamping.
  p->setFromFieldText("600");
  EXPECT_EQ(p->value, 472);
  p->setFromFieldText("700");
  EXPECT_EQ(p->value, 472);
  p->setFromFieldText("");
  EXPECT_EQ(p->value, 472);
  p->setFromFieldText("99999999999");  // held to the 32-bit range, then out of range
  EXPECT_EQ(p->value, 472);
}

TEST_F(IntFixture, DecimalPortEntry) {
  auto port = makePort(8080);
  EXPECT_EQ(port->typeCode, ParamType::kDec);
  EXPECT_EQ(port->digits, 5);
  // Only the digits of the field text are read, so 8081 is taken; with no digits the value stays.
  port->setFromFieldText("ab8081cd");
  EXPECT_EQ(port->value, 8081);
  port->setFromFieldText("no digits");
  EXPECT_EQ(port->value, 8081);
  // Unlike PInt field text, PDec clamps: 123456 becomes 65535, and 0 becomes the minimum 1.
  port->setFromFieldText("123456");
  EXPECT_EQ(port->value, 65535);
  port->setFromFieldText("0");
  EXPECT_EQ(port->value, 1);
  EXPECT_TRUE(port->setFromText(0, "99999"));
  EXPECT_EQ(port->valueText(0), "65535");
  EXPECT_STREQ(port->fieldText(2), "65535");
}

TEST_F(IntFixture, SliderStepsAndMoves) {
  struct Case {
    const char* name;
    int64_t start;
    int64_t maximum;
    bool step;  // stepBy, else moveBy
    float x;
    int mode;
    int64_t expected;
  };
  // Mode 1 moves whole units by x, mode 0 takes a small step, and mode 2 a large one that from 47
  // lands on 60, not 57. moveBy treats x as a position, and with mode 2 the middle of 0..255 gives
  // 130 rather than 128.
  const Case cases[] = {
      {"one unit up", 50, 100, true, 1.0f, 1, 51},
      {"one unit down moves", 50, 100, true, -1.0f, 1, 49},
      {"two units down", 50, 100, true, -2.0f, 1, 48},
      {"large step snaps up", 47, 100, true, 1.0f, 2, 60},
      {"small step", 47, 100, true, 1.0f, 0, 48},
      {"drag to the start", 10, 255, false, 0.0f, 0, 0},
      {"drag to the end", 10, 255, false, 1.0f, 0, 255},
      {"coarse drag", 10, 255, false, 0.5f, 2, 130},
  };
  for (const Case& c : cases) {
    auto p = makeInt(0, c.maximum, c.start);
    if (c.step) {
      p->stepBy(c.x, c.mode);
    } else {
      p->moveBy(c.x, c.mode);
    }
    EXPECT_EQ(p->value, c.expected) << c.name;
  }
  // With the minimum equal to the maximum the range is 0, and neither stepping nor moving changes
  // the value.
  auto empty = makeInt(5, 5, 5);
  empty->stepBy(3.0f, 1);
  empty->moveBy(1.0f, 0);
  EXPECT_EQ(empty->value, 5);
  EXPECT_EQ(empty->rangeCache, 0.0f);
}

TEST_F(ListFixture, ScatteredRowsStayVisibleWherever) {
  // Each newly used row counts once and raises the value to the used count, here 2.
  list->markRowUsed(1);
  list->markRowUsed(3);
  EXPECT_EQ(list->usedCount, 2);
  EXPECT_EQ(list->value, 2);
  // Without compaction the used rows 1 and 3 stay shown, and row 0 is shown as well, while row 2
  // stays hidden although the value is 3.
  list->setValue(3);
  EXPECT_EQ(shownRows(), (std::set<int>{0, 1, 3}));
}

TEST_F(ListFixture, CompactedRowsBeyondTheValueAreClearedAndHidden) {
  list->compacted = true;
  // Each setValue clears every row from the new value up: row 99 is cleared by both calls, row 3
  // only by the second, and row 2 by neither.
  list->setValue(5);
  list->setValue(3);
  EXPECT_EQ(shownRows(), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(cleared[3], 1);
  EXPECT_EQ(cleared[99], 2);  // beyond both values
  EXPECT_EQ(cleared[2], 0);
  EXPECT_FALSE(list->setValue(3));  // equal: the rows are still walked
  EXPECT_EQ(cleared[3], 2);
}

TEST_F(ListFixture, MarkRowUsedAndClamp) {
  list->setValue(2);
  // Row 7 is recorded, but the value 2 already covers one used row.
  list->markRowUsed(7);
  EXPECT_EQ(list->rowUsed[7], 1);
  EXPECT_EQ(list->usedCount, 1);
  EXPECT_EQ(list->value, 2);
  list->markRowUsed(8);
  EXPECT_EQ(list->value, 2);
  // The third used row raises the value to 3; marking row 9 again does not add to usedCount.
  list->markRowUsed(9);
  EXPECT_EQ(list->value, 3);
  list->markRowUsed(9);
  EXPECT_EQ(list->usedCount, 3);
  list->markRowUsed(250);  // outside the list: ignored
  EXPECT_EQ(list->usedCount, 3);

  list->compacted = true;
  list->setValue(4);
  // In compacted mode, marking row 9 raises the value to 10, so every row up to 9 lies below it.
  list->markRowUsed(9);
  EXPECT_EQ(list->value, 10);

  // Zero is clamped to the minimum 1, leaving only row 0 shown. Later, 500 through the 64-bit
  // setter is clamped to 100, and every row is shown.
  list->setValue(0);
  EXPECT_EQ(list->value, 1);
  EXPECT_EQ(shownRows(), (std::set<int>{0}));
  list->setInt64AndTrigger(500);
  EXPECT_EQ(list->value, 100);
  EXPECT_EQ(shownRows().size(), 100u);
}

TEST_F(ListFixture, RowsAreLeftAloneUntilTheRootIsReady) {
  // While the root is not ready, setValue stores the value but calls no row callback.
  harness.root.ready = false;
  list->setValue(5);
  EXPECT_TRUE(shownRows().empty());
  EXPECT_EQ(list->value, 5);
}
