/*
 * Saves and loads the whole settings file through ModelHarness and checks the exact default
 * output, the save sequence with .NEW and .bak files, the stream version chosen on load,
 * unescaping tied to the stored software version, clamping, and the warnings logged for values not
 * taken as written. Each test writes into a fresh TempHome and builds a new harness per load, so
 * no parameter state carries across cases. Parameters are addressed by numeric id; 6637 holds the
 * stream version text and 4121 the web whitelist.
 */
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include "support/Sha256Hex.h"
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "params/PDec.h"
#include "params/PEnum.h"
#include "params/PFloatDb.h"
#include "params/PListManager.h"
#include "params/PString.h"
#include "settings/IniFile.h"
#include "settings/SettingsTestSupport.h"

namespace {


// Counts LF bytes only, which equals the number of lines when every line is terminated.
int lineCount(const std::string& text) {
  int n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

// True only when the text is not empty, ends in LF, and every LF has a CR right before it.
bool everyLineEndsInCrLf(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return !text.empty() && text.back() == '\n';
}

std::string versionText(ParameterModel& model) { return model.getParam(6637)->valueText(0); }

struct SettingsFileFixture : ::testing::Test {
  TempHome home;
  // home is declared first, so it already exists when file is initialised from its path.
  std::string file = home.path("Tessaryn_Encoder.ini");
};

}  // namespace

TEST_F(SettingsFileFixture, DefaultFileIsExact) {
  ModelHarness h;
  ASSERT_TRUE(h.model->saveSettingsFile(file.c_str(), kSaveTotalIniId, &h.parameters));
  const std::string text = readWholeFile(file);
  // Line count, size and SHA-256 pin the default file byte for byte; any change to a default, a
  // key name or the key order changes the hash.
  EXPECT_EQ(lineCount(text), 430);
  EXPECT_EQ(text.size(), 12466u);
  EXPECT_EQ(sha256Hex(text), "1a8787cc92d4a1eda9c537e6f5959dda337fc50f9c76e8efef085c22e32d3b5a");
  EXPECT_TRUE(everyLineEndsInCrLf(text));
  // rfind at position 0 checks that the file starts with the sound-card section.
  EXPECT_EQ(text.rfind("[Input sound card]\r\nDevice ID=No sound cards found\r\nGain=1\r\n", 0), 0u);
  EXPECT_NE(text.find("Korvel Tessaryn  version=4\r\n"), std::string::npos);
  // Keys sort as strings, so "Enabled 10" follows "Enabled 1".
  EXPECT_NE(text.find("Korvel Tessaryn Enabled 0=0\r\nKorvel Tessaryn Enabled 1=0\r\nKorvel Tessaryn Enabled 10=0\r\n"),
            std::string::npos);
  // The file is saved with owner read and write only, and neither the temporary .NEW nor a .bak
  // remains.
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(file + ".NEW"));
  EXPECT_FALSE(std::filesystem::exists(file + ".bak"));
}

TEST_F(SettingsFileFixture, NamedSoundCardIsWrittenByName) {
  // A harness with one card; picking it by its text makes the file store that text as the Device
  // ID.
  ModelHarness h({{3, "Card A (ALSA)", "Card A (ALSA)"}});
  h.model->getParam(9051)->setFromText(0, "Card A (ALSA)");
  ASSERT_TRUE(h.model->saveSettingsFile(file.c_str(), kSaveTotalIniId, &h.parameters));
  EXPECT_EQ(readWholeFile(file).rfind("[Input sound card]\r\nDevice ID=Card A (ALSA)\r\n", 0), 0u);
}

TEST_F(SettingsFileFixture, TextsStayOnTheirLineAndRoundTrip) {
  // Backslash, LF, a line that looks like a section and CR LF, all in one value.
  const std::string whiteList = "a\\b\n[x]\r\nk=v";
  {
    ModelHarness h;
    ASSERT_TRUE(dynamic_cast<PString*>(h.model->getParam(4121))->setValue(whiteList));
    ASSERT_TRUE(h.model->saveSettingsFile(file.c_str(), kSaveTotalIniId, &h.parameters));
    const std::string text = readWholeFile(file);
    // Escaping keeps the value on one line, so the count is still 430.
    EXPECT_EQ(lineCount(text), 430);
    EXPECT_NE(text.find("Whitelist=a\\\\b\\n[x]\\nk=v\r\n"), std::string::npos);
  }
  ModelHarness h;
  h.model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
  // The load restores the backslash and the line feeds but not the CR.
  EXPECT_EQ(h.model->getParam(4121)->valueText(0), "a\\b\n[x]\nk=v");
}

TEST_F(SettingsFileFixture, SafeSaveLeavesOnlyTheFileAndLoadFallsBackToBak) {
  ModelHarness h;
  // A previous file and a stale .bak both exist before the save.
  writeWholeFile(file, "[Web interface]\r\nPort=1234\r\n");
  writeWholeFile(file + ".bak", "stale");
  ASSERT_TRUE(h.model->saveSettingsFile(file.c_str(), kSaveTotalIniId, &h.parameters));
  // After a successful save only the settings file is left.
  EXPECT_FALSE(std::filesystem::exists(file + ".bak"));
  EXPECT_FALSE(std::filesystem::exists(file + ".NEW"));
  EXPECT_EQ(lineCount(readWholeFile(file)), 430);

  // The settings file is moved away and the .bak overwritten, so the port can only come from the
  // .bak.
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
  // The failure is logged with the path, and the save returns false.
  EXPECT_FALSE(h.model->saveSettingsFile(missing.c_str(), kSaveTotalIniId, &h.parameters));
  EXPECT_TRUE(h.parameters.sink->waitFor("Failed to save settings file " + missing + ": "));

  // ".bak" taken by a non-empty directory: the first rename fails, even for root.
  writeWholeFile(file, "previous");
  std::filesystem::create_directory(file + ".bak");
  writeWholeFile(file + ".bak/keep", "x");
  EXPECT_FALSE(h.model->saveSettingsFile(file.c_str(), kSaveTotalIniId, &h.parameters));
  EXPECT_EQ(readWholeFile(file), "previous");
  EXPECT_TRUE(h.parameters.sink->waitFor("Failed to save settings file " + file + ": "));

  // An empty path fails too, so the three failures post three errors, each with key 0.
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
  // Without a file or without any key the version set before stays; a file with keys but no stored
  // version, or an empty one, gets version 3 unless it has Enabled=1, which keeps the earlier
  // value.
  const Case cases[] = {
      {"no file", nullptr, "4", "4"},
      {"web keys only", "[Web interface]\r\nPort=8080\r\n", "4", "3"},
      {"enabled without version", "[Korvel Tessaryn Rarerud]\r\nKorvel Tessaryn Enabled=1\r\n", "2", "2"},
      {"enabled 0 without version", "[Korvel Tessaryn Rarerud]\r\nKorvel Tessaryn Enabled=0\r\n", "4", "3"},
      {"stored version", "[Korvel Tessaryn Rarerud]\r\nKorvel Tessaryn  version=2\r\n", "4", "2"},
      {"empty file", "", "4", "4"},
      {"sections without keys", "[Korvel Tessaryn Rarerud]\r\n[Web interface]\r\n", "4", "4"},
      {"empty version", "[Korvel Tessaryn Rarerud]\r\nKorvel Tessaryn  version=\r\n", "4", "3"},
      {"empty version, enabled",
       "[Korvel Tessaryn Rarerud]\r\nKorvel Tessaryn Enabled=1\r\nKorvel Tessaryn  version=\r\n", "2", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first so the no-file case really starts with nothing on disk.
    std::filesystem::remove(file);
    if (c.content != nullptr) writeWholeFile(file, c.content);
    ModelHarness h;
    // The earlier value differs from 3 in most cases, so the result tells a kept version from a
    // chosen one.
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
  // Versions 9.5 and 4.1.2 keep "\n" as two characters; 9.7, 10, an empty version and a file
  // without Preset info unescape it to a line feed.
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
  // 4590 is absent from the file and must keep 77.
  h.model->getParam(4590)->setFromText(0, "77");
  h.model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
  // Gain=nan and Port=0 both end as "1", 500 active outputs is held to 100 and port 99999 to
  // 65535.
  EXPECT_EQ(h.model->getParam(542)->valueText(0), "1");
  EXPECT_EQ(h.model->getParam(525)->valueText(0), "1");
  EXPECT_EQ(h.model->getParam(6998)->valueText(0), "100");
  EXPECT_EQ(h.model->getParam(4417 + 3)->valueText(0), "65535");
  EXPECT_EQ(h.model->getParam(4590)->valueText(0), "77");

  writeWholeFile(file, "[Input sound card]\r\nGain=100\r\n");
  ModelHarness gain;
  gain.model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
  // A gain of 100 is held to the parameter's upper end, read back as about 39.81.
  EXPECT_NEAR(dynamic_cast<PFloat*>(gain.model->getParam(542))->getValue(), 39.81f, 0.01f);
}

TEST_F(SettingsFileFixture, ValuesNotTakenAsWrittenAreLogged) {
  struct Case {
    const char* line;  // in [Korvel Tessaryn Rarerud] unless it names its own section
    int id;
    const char* expected;  // the value text after the load
    const char* logged;    // the line logged; null: none
  };
  // Out-of-range numbers are clamped and logged with "using"; text that is not a number, inf
  // included, keeps the previous value and logs "keeping", as do an unknown choice and "YES" for a
  // switch; spaces around a number are accepted without a log.
  const Case cases[] = {
      {"Korvel Tessaryn Port 0=70000", 4417, "65535",
       "Settings file: [Korvel Tessaryn Rarerud] Korvel Tessaryn Port 0=70000 is out of range - using 65535"},
      {"Korvel Tessaryn Port 0=4000", 4417, "4000", nullptr},
      {"Korvel Tessaryn Port 0=12ab", 4417, "",
       "Settings file: [Korvel Tessaryn Rarerud] Korvel Tessaryn Port 0=12ab is not a number - keeping "},
      {"Korvel Tessaryn Reset packet interval=-5", 4169, "0",
       "Settings file: [Korvel Tessaryn Rarerud] Korvel Tessaryn Reset packet interval=-5 is out of range - using 0"},
      {"Korvel Tessaryn Reset packet interval=fast", 4169, "",
       "Settings file: [Korvel Tessaryn Rarerud] Korvel Tessaryn Reset packet interval=fast is not a number - keeping "},
      {"Korvel Tessaryn Reset packet interval=inf", 4169, "",
       "Settings file: [Korvel Tessaryn Rarerud] Korvel Tessaryn Reset packet interval=inf is not a number - keeping "},
      {"Korvel Tessaryn Redundancy packet overhead=-3", 4589, "0",
       "Settings file: [Korvel Tessaryn Rarerud] Korvel Tessaryn Redundancy packet overhead=-3 is out of range - using 0"},
      {"Korvel Tessaryn Redundancy packet overhead= 7 ", 4589, "7", nullptr},
      {"Korvel Tessaryn  version=7", 6637, "4",
       "Settings file: [Korvel Tessaryn Rarerud] Korvel Tessaryn  version=7 is not a known choice - keeping 4"},
      {"Korvel Tessaryn Enabled 0=YES", 4217, "0",
       "Settings file: [Korvel Tessaryn Rarerud] Korvel Tessaryn Enabled 0=YES is not a number - keeping 0"},
      {"Korvel Tessaryn Enabled 0=1", 4217, "1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Every file states version 4 first, so the version rule does not change 6637 under the test.
    writeWholeFile(file, std::string("[Korvel Tessaryn Rarerud]\r\nKorvel Tessaryn  version=4\r\n") + c.line + "\r\n");
    ModelHarness h;
    // The value before the load is the one a "keeping" message must name.
    const std::string before = h.model->getParam(c.id)->valueText(0);
    h.model->loadSettingsFile(file.c_str(), kSaveTotalIniId, &h.parameters);
    // An empty expected text means the value is instead compared with before, further down.
    if (c.expected[0] != '\0') {
      EXPECT_EQ(h.model->getParam(c.id)->valueText(0), c.expected);
    }
    h.parameters.config.logger.stop();
    int warnings = 0;
    // Counting every "Settings file: " line shows that the case logged exactly one warning, or
    // none.
    for (const std::string& line : h.parameters.sink->snapshot()) {
      warnings += line.find("Settings file: ") != std::string::npos ? 1 : 0;
    }
    if (c.logged == nullptr) {
      EXPECT_EQ(warnings, 0);
    } else {
      EXPECT_EQ(warnings, 1);
      EXPECT_EQ(h.parameters.sink->count(c.logged), 1);
    }
    if (c.logged != nullptr && std::string(c.logged).find("- keeping") != std::string::npos) {
      EXPECT_EQ(h.model->getParam(c.id)->valueText(0), before);
      // A line that ends in "keeping " names the value the parameter had.
      if (std::string(c.logged).back() == ' ') {
        EXPECT_EQ(h.parameters.sink->count(c.logged + before), 1);
      }
    }
  }
}

TEST_F(SettingsFileFixture, MissingUnreadableAndNoisyFilesAreReported) {
  auto loadAndLog = [&](const std::string& path) {
    // Each load gets its own harness, so its sink holds only that load's lines.
    auto h = std::make_unique<ModelHarness>();
    h->model->loadSettingsFile(path.c_str(), kSaveTotalIniId, &h->parameters);
    h->parameters.config.logger.stop();
    EXPECT_EQ(h->model->getParam(6637)->valueText(0), "4");  // defaults stay
    return h;
  };
  const auto missing = loadAndLog(home.path("none.ini"));
  EXPECT_EQ(missing->parameters.sink->count("No settings file at " + home.path("none.ini") + " - starting with defaults"),
            1);
  std::filesystem::create_directory(home.path("dir.ini"));
  const auto directory = loadAndLog(home.path("dir.ini"));
  // The text after "cannot be read:" is the system's message for reading a directory.
  EXPECT_EQ(directory->parameters.sink->count("Settings file " + home.path("dir.ini") +
                                              " cannot be read: Is a directory - starting with defaults"),
            1);

  // Sixty values that are not numbers and a line too long: fifty lines, then the count.
  std::string text = "[Korvel Tessaryn Rarerud]\r\n" + std::string(40000, 'x') + "\r\n";
  text += "Korvel Tessaryn  version=4\r\n";
  for (int i = 0; i < 60; ++i) text += "Korvel Tessaryn Port " + std::to_string(i) + "=port\r\n";
  writeWholeFile(file, text);
  const auto noisy = loadAndLog(file);
  EXPECT_EQ(noisy->parameters.sink->count("Settings file line 2 is too long - ignored"), 1);
  // Warnings for values that are not numbers stop at a cap, and one summary line reports how many
  // more were left out.
  EXPECT_EQ(noisy->parameters.sink->count("Settings file: "), 50);
  EXPECT_EQ(noisy->parameters.sink->count("Settings file: 11 more values not taken as written"), 1);
}
