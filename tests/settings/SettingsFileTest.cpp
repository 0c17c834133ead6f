#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include "support/Sha256Hex.h"
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "params/PDec.h"
#include "params/PEnum.h"
#include "params/PFloatDb.h"
#include "params/PListManager.h"
#include "params/PString.h"
#include "settings/IniFile.h"
#include "settings/SettingsTestSupport.h"

namespace {


int lineCount(const std::string& text) {
  int n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

bool everyLineEndsInCrLf(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return !text.empty() && text.back() == '\n';
}

std::string versionText(ParameterModel& model) { return model.getParam(6637)->valueText(0); }

struct SettingsFileFixture : ::testing::Test {
  TempHome home;
  std::string file = home.path("Tessaryn_Encoder.ini");
};

}  // namespace

TEST_F(SettingsFileFixture, DefaultFileIsExact) {
  ModelHarness h;
  ASSERT_TRUE(h.model->saveSettingsFile(file.c_str(), kSaveTotalIniId, &h.parameters));
  const std::string text = readWholeFile(file);
  EXPECT_EQ(lineCount(text), 430);
  EXPECT_EQ(text.size(), 12466u);
  EXPECT_EQ(sha256Hex(text), "1a8787cc92d4a1eda9c537e6f5959dda337fc50f9c76e8efef085c22e32d3b5a");
  EXPECT_TRUE(everyLineEndsInCrLf(text));
  EXPECT_EQ(text.rfind("[Input sound card]\r\nDevice ID=No sound cards found\r\nGain=1\r\n", 0), 0u);
  EXPECT_NE(text.find("Korvel Tessaryn  version=4\r\n"), std::string::npos);
  EXPECT_NE(text.find("Korvel Tessaryn Enabled 0=0\r\nKorvel Tessaryn Enabled 1=0\r\nKorvel Tessaryn Enabled 10=0\r\n"),
            std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(file + ".NEW"));
  EXPECT_FALSE(std::filesystem::exists(file + ".bak"));
}

TEST_F(SettingsFileFixture, NamedSoundCardIsWrittenByName) {
  ModelHarness h({{3, "Card A (ALSA)", "Card A (ALSA)"}});
  h.model->getParam(9051)->setFromText(0, "Card A (ALSA)");
  ASSERT_TRUE(h.model->saveSettingsFile(file.c_str(), kSaveTotalIniId, &h.parameters));
  EXPECT_EQ(readWholeFile(file).rfind("[Input sound card]\r\nDevice ID=Card A (ALSA)\r\n", 0), 0u);
}

TEST_F(SettingsFileFixture, TextsStayOnTheirLineAndRoundTrip) {
  const std::string whiteList = "a\\b\n[x]\r\nk=v";
  {
    ModelHarness h;
    ASSERT_TRUE(dynamic_cast<PString*>(h.model->getParam(4121))->setValue(whiteList));
    ASSERT_TRUE(h.model->saveSettingsFile(file.c_str(), kSaveTotalIniId, &h.parameters));
    const std::string text = readWholeFile(file);
    EXPECT_EQ(lineCount(text), 430);
    EXPECT_NE(text.find("Whitelist=a\\\\b\\n[x]\\nk=v\r\n"), std::string::npos);
  }
  ModelHarness h;
  h.model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
  EXPECT_EQ(h.model->getParam(4121)->valueText(0), "a\\b\n[x]\nk=v");
}

TEST_F(SettingsFileFixture, SafeSaveLeavesOnlyTheFileAndLoadFallsBackToBak) {
  ModelHarness h;
  writeWholeFile(file, "[Web interface]\r\nPort=1234\r\n");
  writeWholeFile(file + ".bak", "stale");
  ASSERT_TRUE(h.model->saveSettingsFile(file.c_str(), kSaveTotalIniId, &h.parameters));
  EXPECT_FALSE(std::filesystem::exists(file + ".bak"));
  EXPECT_FALSE(std::filesystem::exists(file + ".NEW"));
  EXPECT_EQ(lineCount(readWholeFile(file)), 430);

  std::filesystem::rename(file, file + ".bak");
  writeWholeFile(file + ".bak", "[Web interface]\r\nPort=1234\r\n");
  ModelHarness other;
  other.model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
  EXPECT_EQ(other.model->getParam(525)->valueText(0), "1234");
}

TEST_F(SettingsFileFixture, FailedSavesReportAndKeepThePreviousFile) {
  ModelHarness h;
  // A missing directory: the ".NEW" file cannot be created.
  const std::string missing = home.path("nowhere/settings.ini");
  EXPECT_FALSE(h.model->saveSettingsFile(missing.c_str(), kSaveTotalIniId, &h.parameters));
  EXPECT_TRUE(h.parameters.sink->waitFor("Failed to save settings file " + missing + ": "));

  // ".bak" taken by a non-empty directory: the first rename fails, even for root.
  writeWholeFile(file, "previous");
  std::filesystem::create_directory(file + ".bak");
  writeWholeFile(file + ".bak/keep", "x");
  EXPECT_FALSE(h.model->saveSettingsFile(file.c_str(), kSaveTotalIniId, &h.parameters));
  EXPECT_EQ(readWholeFile(file), "previous");
  EXPECT_TRUE(h.parameters.sink->waitFor("Failed to save settings file " + file + ": "));

  EXPECT_FALSE(h.model->saveSettingsFile("", kSaveTotalIniId, &h.parameters));
  int posted = 0;
  for (const auto& [text, key] : h.parameters.errors.snapshot()) {
    posted += text.find("Failed to save settings file") != std::string::npos && key == 0 ? 1 : 0;
  }
  EXPECT_EQ(posted, 3);
}

TEST_F(SettingsFileFixture, StreamVersionRule) {
  struct Case {
    const char* name;
    const char* content;  // null: no file
    const char* before;   // version text set before the load
    const char* expected;
  };
  const Case cases[] = {
      {"no file", nullptr, "4", "4"},
      {"web keys only", "[Web interface]\r\nPort=8080\r\n", "4", "3"},
      {"enabled without version", "[Korvel Tessaryn Rarerud]\r\nKorvel Tessaryn Enabled=1\r\n", "2", "2"},
      {"enabled 0 without version", "[Korvel Tessaryn Rarerud]\r\nKorvel Tessaryn Enabled=0\r\n", "4", "3"},
      {"stored version", "[Korvel Tessaryn Rarerud]\r\nKorvel Tessaryn  version=2\r\n", "4", "2"},
      {"empty file", "", "4", "4"},
      {"sections without keys", "[Korvel Tessaryn Rarerud]\r\n[Web interface]\r\n", "4", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    if (c.content != nullptr) writeWholeFile(file, c.content);
    ModelHarness h;
    h.model->getParam(6637)->setFromText(0, c.before);
    h.model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
    EXPECT_EQ(versionText(*h.model), c.expected);
  }
}

TEST_F(SettingsFileFixture, SoftwareVersionDecidesUnescaping) {
  struct Case {
    const char* software;  // null: no "Preset info"
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "a\nb"}, {"9.5", "a\\nb"}, {"9.7", "a\nb"}, {"10", "a\nb"}, {"4.1.2", "a\\nb"}, {"", "a\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.software != nullptr ? c.software : "absent");
    std::string content = "[Web interface]\r\nWhitelist=a\\nb\r\n";
    if (c.software != nullptr) content += std::string("[Preset info]\r\nSoftware version=") + c.software + "\r\n";
    writeWholeFile(file, content);
    ModelHarness h;
    h.model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
    EXPECT_EQ(h.model->getParam(4121)->valueText(0), c.expected);
  }
}

TEST_F(SettingsFileFixture, ValuesAreClampedAndAbsentKeysKept) {
  writeWholeFile(file,
                 "[Input sound card]\r\nGain=nan\r\n"
                 "[Korvel Tessaryn Rarerud]\r\nKorvel Tessaryn  version=4\r\nNumber of active outputs=500\r\n"
                 "Korvel Tessaryn Port 3=99999\r\n"
                 "[Web interface]\r\nPort=0\r\n");
  ModelHarness h;
  h.model->getParam(4590)->setFromText(0, "77");
  h.model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
  EXPECT_EQ(h.model->getParam(542)->valueText(0), "1");
  EXPECT_EQ(h.model->getParam(525)->valueText(0), "1");
  EXPECT_EQ(h.model->getParam(6998)->valueText(0), "100");
  EXPECT_EQ(h.model->getParam(4417 + 3)->valueText(0), "65535");
  EXPECT_EQ(h.model->getParam(4590)->valueText(0), "77");

  writeWholeFile(file, "[Input sound card]\r\nGain=100\r\n");
  ModelHarness gain;
  gain.model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
  EXPECT_NEAR(dynamic_cast<PFloat*>(gain.model->getParam(542))->getValue(), 39.81f, 0.01f);
}
