/*
 * Checks the full parameter tree that TreeHarness builds: its dump against a catalogue file, id
 * lookups, the settings keys, enum tables and visibility at build time, group ranges and
 * sub-header walking. It also covers model helpers for interfaces, sound cards, scratch text,
 * time-stamp status and destination rows. Parameters are looked up by id through getParam, and
 * destination rows are addressed as a per-field base id plus the row number. The standalone tests
 * build their own ParameterModel from TestParameters, sometimes with bindings, to control the
 * adapter and sound-card lists.
 */
#include "params/ParameterModel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "gps/TimeStampStats.h"
#include "params/ChoiceTables.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PString.h"
#include "params/ParameterTreeDump.h"
#include "params/ParseIpAddress.h"
#include "params/names/IdNames.h"
#include "params/ParamTestSupport.h"

namespace {

// Reads the whole file as bytes. A missing file yields an empty string, which the first assertion
// of TreeDumpMatchesCatalogue catches.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ModelFixture : ::testing::Test, TreeHarness {};

}  // namespace

TEST_F(ModelFixture, TreeDumpMatchesCatalogue) {
  const std::string expected = readFile(std::string(TESSARYN_PARAMS_DATA_DIR) + "/parameter-tree.tsv");
  ASSERT_FALSE(expected.empty());
  const std::string dump = dumpParameterTree(*model);
  // On a mismatch, walks both texts in step to report the first differing line, counted from 0. If
  // every shared line matches, the texts differ only in line count.
  if (dump != expected) {
    std::istringstream a(dump), b(expected);
    std::string lineA, lineB;
    int line = 0;
    while (std::getline(a, lineA) && std::getline(b, lineB)) {
      ASSERT_EQ(lineA, lineB) << "first difference at line " << line;
      ++line;
    }
    FAIL() << "line counts differ";
  }
  EXPECT_EQ(model->parameterCount(), 473);
  EXPECT_EQ(model->parameters().size(), 473u);
}

TEST_F(ModelFixture, EveryIdIsFoundAtItsPositionAndOthersAreNot) {
  std::set<int> ids;
  const auto& list = model->parameters();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const int id = list[i]->id;
    if (id < 0) {
      // Only the two entries at positions 52 and 461 have negative ids, and both must be kBr. They
      // are skipped, which is why 473 entries give 471 distinct ids.
      EXPECT_TRUE(i == 52 || i == 461) << i;
      EXPECT_EQ(list[i]->typeCode, ParamType::kBr);
      continue;
    }
    EXPECT_TRUE(ids.insert(id).second) << "id twice: " << id;
    // getParam must return the exact object held in the list, not merely one with the same id.
    EXPECT_EQ(model->getParam(id), list[i]) << id;
  }
  EXPECT_EQ(ids.size(), 471u);
  EXPECT_EQ(list.back()->id, 11086);
  // getParam returns null for each of these, although 10387 still works as a group id in
  // groupRange below.
  for (const int id : {-1, -2, 10387, 13937, 13938, 12262, 10327, 0, 4517, 4652})
    EXPECT_EQ(model->getParam(id), nullptr) << id;
}

TEST_F(ModelFixture, SaveableValueParametersAreTheSettingsVocabulary) {
  int saveable = 0;
  std::set<std::pair<std::string, std::string>> keys;
  const std::set<int> unsaved = {11078, 11771, 13024, 13025, 13037, 13041, 11284, 11286, 10389, 10251, 10252, 10390};
  for (const Param* p : model->parameters()) {
    // Only value-carrying, saveable parameters with a non-empty first ini key count. Each must
    // have a unique section and key pair, so no two of them share a setting key.
    if (!p->hasValue() || !p->isSaveable() || p->iniKey(0)[0] == '\0') continue;
    ++saveable;
    EXPECT_EQ(unsaved.count(p->id), 0u) << p->id;
    EXPECT_TRUE(keys.emplace(p->sectionName(), p->iniKey(0)).second) << p->sectionName() << " / " << p->iniKey(0);
  }
  EXPECT_EQ(saveable, 427);
  // Buttons, headers and the error list are never saved.
  EXPECT_FALSE(model->getParam(11285)->isSaveable());
  EXPECT_FALSE(model->getParam(11086)->isSaveable());
}

TEST_F(ModelFixture, FixedTableChoicesStartOnAnEntry) {
  struct Case {
    int id;
    const ChoiceEntry* table;
    int value;
  };
  // Each case names an enum, the table it must point at and the value it starts with.
  const Case cases[] = {{6637, streamVersionTable, 3}, {4016, bitrateTableV1, 320}, {6682, bitrateTableV2, 320},
                        {8089, bitrateTablePlus, 256}, {8095, vbrNoiseTable, 32},  {8096, vbrMaxBitrateTable, 0},
                        {6759, nmeaDeviceTable, -1},  {8213, baudRateTable, 9600}};
  for (const Case& c : cases) {
    auto* p = dynamic_cast<PEnum*>(model->getParam(c.id));
    ASSERT_NE(p, nullptr) << c.id;
    EXPECT_EQ(p->choices, c.table) << c.id;
    ASSERT_NE(p->selectedEntry(), nullptr) << c.id;
    EXPECT_EQ(p->getValue(), c.value) << c.id;
    // After the build, the enum has a pending change for index 3 but none for the general index.
    EXPECT_FALSE(p->takeChanged(kGeneralGuiIndex)) << c.id;
    EXPECT_TRUE(p->takeChanged(3)) << c.id;
  }
  // Visibility at build time: version "4" without Plus shows only the V2 bit rates.
  EXPECT_FALSE(model->getParam(4016)->visible);
  EXPECT_TRUE(model->getParam(6682)->visible);
  EXPECT_FALSE(model->getParam(8089)->visible);
  for (const int id : {8088, 8094, 8095, 8096}) EXPECT_TRUE(model->getParam(id)->hideWhenDisabled) << id;
  // Interfaces start with no entry selected; typed secrets are masked, the active key is not.
  auto* nic = dynamic_cast<PEnum*>(model->getParam(4660));
  EXPECT_EQ(nic->getValue(), PEnum::kNotDetected);
  EXPECT_TRUE(model->getStringParam(11284)->isMasked());
  EXPECT_TRUE(model->getStringParam(11286)->isMasked());
  EXPECT_FALSE(model->getStringParam(5350)->isMasked());
  EXPECT_FALSE(model->getParam(5350)->isGuiFlagSet(3));
  EXPECT_EQ(model->getStringParam(4121)->textWidth(), 1024);
}

TEST_F(ModelFixture, GroupRangesAndSubHeaders) {
  struct Case {
    int id;
    int first;
    int end;
  };
  // Each case gives first and end as list positions. An end of 473, the parameter count, shows
  // that end is one past the last member.
  for (const Case& c : {Case{10387, 0, 473}, Case{11030, 11, 455}, Case{11792, 44, 455}, Case{10188, 456, 473},
                        Case{10178, 5, 473}}) {
    int first = -5, end = -5;
    ASSERT_TRUE(model->groupRange(c.id, first, end)) << c.id;
    EXPECT_EQ(first, c.first) << c.id;
    EXPECT_EQ(end, c.end) << c.id;
  }
  int first = -5, end = -5;
  // For an id that is not a group, groupRange returns false and leaves its outputs untouched,
  // hence the -5 sentinel.
  EXPECT_FALSE(model->groupRange(524, first, end));
  EXPECT_EQ(first, -5);

  // Collects a page's sub-headers in order. nextInGroup keeps its place in cursor, which starts at
  // -1, and is given the id of the last header found. It returns null when the page has none left.
  auto walk = [&](int page) {
    std::vector<int> found;
    int cursor = -1;
    int after = page;
    while (Param* header = model->nextInGroup(page, after, cursor)) {
      found.push_back(header->id);
      after = header->id;
    }
    return found;
  };
  EXPECT_EQ(walk(10178), (std::vector<int>{10184, 11030, 10188}));
  EXPECT_EQ(walk(11030), (std::vector<int>{11796, 11792}));
  int cursor = -1;
  // Asking page 10387 for the header after 10178 returns null.
  EXPECT_EQ(model->nextInGroup(10387, 10178, cursor), nullptr);
}

TEST(ParameterModel, InterfaceListKeepsOnlyAdaptersWithIpv4WithoutGaps) {
  ApplicationRoot root;
  TestParameters parameters({{"eth0", "10.0.0.5", "", 2}, {"wlan0", "", "fe80::1", 3}, {"lo", "127.0.0.1", "::1", 1},
                             {"odd", "x.y", "", 4}});
  ParameterModel model(&parameters, &root);
  const auto& list = model.interfaceChoiceList();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].shortText, "Automatic");
  EXPECT_EQ(list[0].value, 0);
  // After the leading Automatic entry with value 0, the list keeps the adapters' given order, not
  // their index order.
  EXPECT_EQ(list[1].shortText, "eth0");
  EXPECT_EQ(static_cast<uint32_t>(list[1].value), 0x0A000005u);
  EXPECT_EQ(list[2].longText, "lo");
  EXPECT_EQ(static_cast<uint32_t>(list[2].value), 0x7F000001u);
  EXPECT_EQ(list[3].shortText, "odd");
  EXPECT_EQ(list[3].value, 0);

  TestParameters none;
  ParameterModel empty(&none, &root);
  // With no adapters, only the Automatic entry remains. With no sound cards, the sound-card list
  // holds one entry with value -1.
  ASSERT_EQ(empty.interfaceChoiceList().size(), 1u);
  EXPECT_EQ(empty.soundcardChoiceList().size(), 1u);
  EXPECT_EQ(empty.soundcardChoiceList()[0].value, -1);
}

TEST(ParameterModel, SoundcardListAndStoredInterfaceChoice) {
  ApplicationRoot root;
  TestParameters parameters({{"eth0", "10.0.0.5", "", 2}});
  ParameterModelBindings bindings;
  bindings.inputSoundcards = {{3, "Card A (ALSA)", "Card A (ALSA)"}, {5, "Card B (JACK)", "Card B (JACK)"}};
  parameters.settings.inputDevice = 5;
  parameters.settings.destInterfaceIndex[2] = 0x0A000005;
  ParameterModel model(&parameters, &root, std::move(bindings));
  EXPECT_EQ(model.getParam(9051)->valueText(0), "Card B (JACK)");
  EXPECT_EQ(model.getParam(4655)->valueText(0), "eth0");
  EXPECT_EQ(model.getParam(4656)->valueText(0), "");
}

TEST(ParseIpAddress, FamiliesAndRefusals) {
  uint8_t v4[4] = {};
  // The bytes come out in network order, most significant first.
  ASSERT_TRUE(parseIpAddress(AF_INET, "192.168.1.10", v4));
  EXPECT_EQ(v4[0], 0xC0);
  EXPECT_EQ(v4[1], 0xA8);
  EXPECT_EQ(v4[2], 0x01);
  EXPECT_EQ(v4[3], 0x0A);

  uint8_t v6[16];
  std::memset(v6, 0xEE, sizeof v6);
  // A zone suffix after % is accepted, and all 16 bytes are written over the 0xEE fill.
  ASSERT_TRUE(parseIpAddress(AF_INET6, "fe80::1%eth0", v6));
  const uint8_t expected[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(v6, expected, 16), 0);

  uint8_t untouched[4] = {1, 2, 3, 4};
  // An out-of-range octet and an unsupported family both return false without touching the output.
  EXPECT_FALSE(parseIpAddress(AF_INET, "300.1.1.1", untouched));
  EXPECT_FALSE(parseIpAddress(17, "192.168.1.10", untouched));
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(untouched[3], 4);
}

TEST_F(ModelFixture, NinthScratchTextReusesTheFirstBuffer) {
  // The ninth formatScratch call returns the same buffer as the first and overwrites its text, so
  // a result must be copied before eight more calls.
  const char* first = model->formatScratch("QZOn%03d", 1);
  EXPECT_STREQ(first, "QZOn001");
  for (int i = 2; i <= 8; ++i) model->formatScratch("QZOn%03d", i);
  const char* ninth = model->formatScratch("Korvel Tessaryn Enabled %d", 9);
  EXPECT_EQ(first, ninth);
  EXPECT_STREQ(first, "Korvel Tessaryn Enabled 9");
}

TEST_F(ModelFixture, EveryTreeIdHasAName) {
  // idName gives "Unknown ID" for any id it has no name for.
  for (const Param* p : model->parameters()) EXPECT_STRNE(idName(p->id), "Unknown ID") << p->id;
}

TEST_F(ModelFixture, TimeStampStatusTexts) {
  TimeStampStats stats;
  stats.active = true;
  stats.state = 1;
  stats.receivedAtStamp = 3600;
  stats.latestReceived = 3602;
  stats.meanOffset = 0.25f;
  stats.sampleRate = 12.5f;
  // formatTimeStampStatus writes its texts into tree parameters. The time of day comes from
  // receivedAtStamp as h:mm:ss, the mean offset gets three decimals and the rate one.
  model->formatTimeStampStatus(stats);
  EXPECT_EQ(model->getParam(13024)->valueText(0), "1");
  EXPECT_EQ(model->getParam(13025)->valueText(0), "1:00:00");
  EXPECT_EQ(model->getParam(11771)->valueText(0), "1");
  EXPECT_EQ(model->getParam(13037)->valueText(0), "0.250 seconds");
  EXPECT_EQ(model->getParam(13041)->valueText(0), "12.5 samples");
  // 12262 has no parameter in the tree, so no status text lands there.
  EXPECT_EQ(model->getParam(12262), nullptr);

  stats.active = false;
  stats.state = 2;
  stats.receivedAtStamp = 86399;
  stats.latestReceived = 2;  // across midnight: 3 seconds apart
  model->formatTimeStampStatus(stats);
  EXPECT_EQ(model->getParam(13024)->valueText(0), "0");
  EXPECT_EQ(model->getParam(11771)->valueText(0), "0");
  EXPECT_EQ(model->getParam(13025)->valueText(0), "23:59:59");
  // In this second set of stats the rate text is empty.
  EXPECT_EQ(model->getParam(13041)->valueText(0), "");

  stats.receivedAtStamp = 3600;
  stats.latestReceived = 3605;
  model->formatTimeStampStatus(stats);
  // A 5-second gap adds the not-matched note, where the 2- and 3-second gaps above did not.
  EXPECT_EQ(model->getParam(13025)->valueText(0), "1:00:05 (not matched to pulse)");
}

TEST_F(ModelFixture, DestinationRowOperations) {
  // Field ids are a base per field plus the row number, here row 3.
  auto* enabled = dynamic_cast<PBool*>(model->getParam(4217 + 3));
  auto* host = model->getStringParam(4317 + 3);
  enabled->setValue(true);
  host->setValue("192.0.2.7");
  model->getParam(4417 + 3)->setFromText(0, "9000");

  // copyDestination copies each field of row 3 into row 5.
  model->copyDestination(3, 5);
  EXPECT_EQ(model->getParam(4217 + 5)->valueText(0), "1");
  EXPECT_EQ(model->getParam(4317 + 5)->valueText(0), "192.0.2.7");
  EXPECT_EQ(model->getParam(4417 + 5)->valueText(0), "9000");

  // Clearing a row resets each field to its default, which for the port is 8854.
  model->clearDestination(3);
  EXPECT_EQ(model->getParam(4217 + 3)->valueText(0), "0");
  EXPECT_EQ(model->getParam(4317 + 3)->valueText(0), "");
  EXPECT_EQ(model->getParam(4417 + 3)->valueText(0), "8854");

  // A missing interface keeps its stored name when its row moves.
  model->getParam(4653 + 6)->setFromText(0, "eth9");
  model->copyDestination(6, 7);
  auto* moved = dynamic_cast<PEnum*>(model->getParam(4653 + 7));
  EXPECT_EQ(moved->valueText(0), "eth9");
  // The moved row shows the stored name and flags it as not detected in its label.
  EXPECT_STREQ(moved->labelText(0, 0), "NIC|eth9 (not detected)");

  for (const int base : {4217, 4317, 4417, 4653}) model->getParam(base + 5)->markChanged(-1);
  // Every field was marked for every index just above. Hiding the row leaves index 3 pending but
  // clears the general index.
  model->showDestination(5, false);
  for (const int base : {4217, 4317, 4417, 4653}) {
    EXPECT_FALSE(model->getParam(base + 5)->visible) << base;
    EXPECT_FALSE(model->getParam(base + 5)->takeChanged(kGeneralGuiIndex)) << base;
    EXPECT_TRUE(model->getParam(base + 5)->takeChanged(3)) << base;
  }
}
