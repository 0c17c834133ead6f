#include "params/PEnum.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "params/ChoiceTables.h"
#include "params/ParamTestSupport.h"

namespace {

struct EnumFixture : ::testing::Test {
  std::unique_ptr<PEnum> make(const ChoiceEntry* table, int count, bool keepsUnknown, int scale, int defaultValue) {
    auto p = std::make_unique<PEnum>(&harness.root, harness.buffers(), 9051, table, keepsUnknown, count, scale,
                                     defaultValue, IniKeyRecord("KEY"), NameRecord("Section"), NameRecord("Name"),
                                     LabelRecord("Input Device ID|%s"));
    return p;
  }
  static void clearAll(Param& p) {
    for (int g = 0; g < kGuiIndexCount; ++g) p.takeChanged(g);
  }

  ParamHarness harness;
};

}  // namespace

TEST_F(EnumFixture, ParsesShortTextsWithTrailingBlanksOnly) {
  auto version = make(streamVersionTable, 4, false, 1024, 3);
  EXPECT_EQ(version->parseText(0, "3 "), 2);
  EXPECT_EQ(version->parseText(0, " 3"), PEnum::kNotDetected);
  EXPECT_TRUE(version->setFromText(0, "1"));
  EXPECT_EQ(version->getValue(), 0);
  EXPECT_EQ(version->valueText(0), "1");
  EXPECT_EQ(vbrNoiseTable[7].shortText, "-66 dB");
  auto noise = make(vbrNoiseTable, 17, false, 32768, 32);
  EXPECT_EQ(noise->valueText(0), "-66 dB");
  EXPECT_EQ(noise->displayText(), "-66 dB (11 bits)");
  auto vbrMax = make(vbrMaxBitrateTable, 15, false, 4096, 0);
  EXPECT_EQ(vbrMax->valueText(0), "0");
  EXPECT_EQ(vbrMax->displayText(), "Follow main");
}

TEST_F(EnumFixture, UnknownTextOnAFixedListSelectsTheDefault) {
  auto bitrate = make(bitrateTableV2, 12, false, 4096, 320);
  EXPECT_TRUE(bitrate->setValue(512));
  EXPECT_EQ(bitrate->getValue(), 512);
  EXPECT_TRUE(bitrate->setFromText(0, "999"));
  EXPECT_EQ(bitrate->getValue(), 320);
  EXPECT_FALSE(bitrate->notDetected);
  EXPECT_EQ(bitrate->valueText(0), "320");
}

TEST_F(EnumFixture, MissingDeviceIsKeptAsNotDetectedAndBack) {
  const std::vector<ChoiceEntry> cards = {{2, "Card A (ALSA)", "Card A (ALSA)"}, {4, "Card B (JACK)", "Card B"}};
  auto device = make(cards.data(), 2, true, 64, 2);
  clearAll(*device);
  EXPECT_TRUE(device->setFromText(0, "USB Codec (ALSA)"));
  EXPECT_EQ(device->getValue(), PEnum::kNotDetected);
  EXPECT_EQ(device->valueText(0), "USB Codec (ALSA)");
  EXPECT_STREQ(device->labelText(3, 0), "Input Device ID|USB Codec (ALSA) (not detected)");
  EXPECT_EQ(device->displayText(), "---");
  EXPECT_TRUE(device->isSaveable());
  EXPECT_TRUE(device->takeChanged(30));

  clearAll(*device);
  EXPECT_TRUE(device->setFromText(0, "Card A (ALSA)"));  // the same index, but the state changed
  EXPECT_EQ(device->getValue(), 2);
  EXPECT_STREQ(device->labelText(3, 0), "Input Device ID|Card A (ALSA)");
  EXPECT_TRUE(device->takeChanged(30));

  const std::string longText(200, 'n');
  device->setFromText(0, longText.c_str());
  EXPECT_EQ(std::string(device->unknownText), std::string(128, 'n'));
  EXPECT_EQ(std::string(device->notDetectedText), std::string(113, 'n') + " (not detected)");
  EXPECT_EQ(device->valueText(0), std::string(127, 'n'));

  // A kept text is saved as it stands: one with a line break or another
  // control character would add a line to the settings file. It is not taken.
  for (const char* text : {"USB\nKorvel Tessaryn Port 0=47092", "USB Codec\r", "USB\tCodec"}) {
    EXPECT_FALSE(device->setFromText(0, text)) << text;
    EXPECT_EQ(device->valueText(0), std::string(127, 'n')) << text;
  }
}

TEST_F(EnumFixture, NormalisedValuesAndEmptyList) {
  auto version = make(streamVersionTable, 4, false, 1024, 3);
  EXPECT_EQ(version->fromNormalized(0, 0.5f), 512);
  EXPECT_EQ(version->fromNormalized(0, -0.5f), -512);
  EXPECT_FLOAT_EQ(version->normalizedValue(0), 3.0f / 1024.0f);

  auto empty = make(nullptr, 0, false, 64, 5);
  EXPECT_EQ(empty->getValue(), PEnum::kNotDetected);
  EXPECT_STREQ(empty->labelText(0, 0), "Input Device ID|ENUM NOT INITIALIZED");
  EXPECT_EQ(empty->displayText(), "---");
  EXPECT_FALSE(empty->isSaveable());
  auto emptyKeeping = make(nullptr, 0, true, 64, 5);
  EXPECT_TRUE(emptyKeeping->isSaveable());
  EXPECT_EQ(emptyKeeping->valueText(0), "");
}

TEST_F(EnumFixture, ClientFloatsOutsideIntAreRefusedOrSaturated) {
  auto version = make(streamVersionTable, 4, false, 1024, 3);
  ASSERT_TRUE(version->setValue(2));
  // NaN keeps the selection; a value beyond int's range is a value outside the list.
  EXPECT_EQ(version->fromNormalized(0, NAN), 2);
  EXPECT_FALSE(version->setNormalized(0, NAN));
  EXPECT_EQ(version->fromNormalized(0, 1e30f), INT_MAX);
  EXPECT_EQ(version->fromNormalized(0, -1e30f), INT_MIN);
  version->setNormalized(0, 10000.0f * 1e6f);
  EXPECT_EQ(version->getValue(), 3);  // the default, as for any value outside the list
}

TEST_F(EnumFixture, NewParameterIsChangedForClientsOnly) {
  auto p = make(bitrateTableV1, 5, false, 4096, 400);
  EXPECT_FALSE(p->takeChanged(30));
  for (int g = 0; g < 30; ++g) EXPECT_TRUE(p->takeChanged(g)) << g;
  EXPECT_EQ(p->getValue(), 400);
  EXPECT_EQ(p->value, 4);
  EXPECT_EQ(p->defaultValue, 400);
  EXPECT_TRUE(p->isChoiceLike());
  // The web integer setter takes a choice value, not an index.
  EXPECT_TRUE(p->setIntAndTrigger(340));
  EXPECT_EQ(p->getValue(), 340);
  EXPECT_FALSE(p->setIntAndTrigger(340));
}

TEST_F(EnumFixture, IndexOutsideTheListReadsAsNotDetected) {
  auto p = make(bitrateTableV1, 5, false, 4096, 320);
  p->value = 7;
  EXPECT_EQ(p->getValue(), PEnum::kNotDetected);
  EXPECT_EQ(p->displayText(), "---");
  EXPECT_EQ(p->selectedEntry(), nullptr);
  p->value = -1;
  EXPECT_EQ(p->getValue(), PEnum::kNotDetected);
}

// A settings load stores every parameter's own text again when its key is
// absent. For a new parameter that must change nothing the program's own
// passes see: a destination's interface whose default is on no list (every
// row's, at start) once marked all rows as set up.
TEST_F(EnumFixture, StoringItsOwnTextAgainIsNoChange) {
  struct Case {
    const ChoiceEntry* table;
    int count;
    bool keepsUnknown;
    int defaultValue;
  };
  const Case cases[] = {{bitrateTableV1, 5, false, 400}, {bitrateTableV1, 5, true, -1}, {nullptr, 0, true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaultValue);
    auto p = make(c.table, c.count, c.keepsUnknown, 4096, c.defaultValue);
    clearAll(*p);
    const int before = p->getValue();
    EXPECT_FALSE(p->setFromText(0, p->valueText(0).c_str()));
    EXPECT_FALSE(p->takeChanged(kGeneralGuiIndex));
    EXPECT_EQ(p->getValue(), before);
  }
}
