/*
 * Checks how ConfigPaths derives the user settings file, the log file and the common redirect file
 * from a profile folder, a common folder and the executable path. initFrom is the entry point the
 * tests can steer, while init takes HOME and the running executable itself. In every case here the
 * log path is the settings path with its last three characters replaced by "log". A redirect file
 * in the common folder can point the settings file somewhere else.
 */
#include "settings/ConfigPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

TEST(ConfigPaths, SettingsFileAndLogFolderFromProfileAndExecutable) {
  const struct {
    const char* profile;
    const char* executable;
    const char* settings;
    const char* logs;
  } kCases[] = {
      {"/tmp/h", "/home/me/src/build/tessaryn-encoder", "/tmp/h/Tessaryn_Encoder.ini", "/tmp/h/Tessaryn_Encoder.log"},
      {"/tmp/h", "/opt/Tessaryn_Encoder", "/tmp/h/Tessaryn_Encoder.ini", "/tmp/h/Tessaryn_Encoder.log"},
      {"/tmp/h", "/usr/bin/mpxenc", "/tmp/h/mpxenc.ini", "/tmp/h/mpxenc.log"},
      {"/tmp/h", "/usr/bin/mpxenc.bin", "/tmp/h/mpxenc.ini", "/tmp/h/mpxenc.log"},
      {"/tmp/h", "/usr/bin/Tessaryn-Encoder", "/tmp/h/Tessaryn-Encoder.ini", "/tmp/h/Tessaryn-Encoder.log"},
      {"/tmp/h", "/usr/bin/.x", "/tmp/h/Tessaryn_Encoder.ini", "/tmp/h/Tessaryn_Encoder.log"},
      {"/tmp/h", nullptr, "/tmp/h/Tessaryn_Encoder.ini", "/tmp/h/Tessaryn_Encoder.log"},
      {nullptr, "/usr/bin/tessaryn-encoder", "Tessaryn_Encoder.ini", "Tessaryn_Encoder.log"},
      {"", "/usr/bin/mpxenc", "mpxenc.ini", "mpxenc.log"},
  };
  // The executable's base name, without an extension such as .bin, names both files; a null
  // executable, a name starting with a dot and the first two spellings fall back to the default
  // name, and a null or empty profile leaves the names relative.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.executable != nullptr ? c.executable : "(unknown executable)");
    ConfigPaths paths;
    // A common folder that does not exist keeps any redirect file out of these cases.
    paths.initFrom(c.profile, "/nonexistent-common", c.executable);
    EXPECT_STREQ(paths.userConfigPath, c.settings);
    EXPECT_STREQ(paths.logPath, c.logs);
    EXPECT_EQ(paths.instance, 0);
  }
}

TEST(ConfigPaths, LongPathsAreCutTo511Characters) {
  const std::string profile(600, 'p');
  ConfigPaths paths;
  // The result is cut to 511 characters, so only profile characters remain, and the log path swaps
  // the last three of them for "log".
  paths.initFrom(profile.c_str(), "/nonexistent-common", "/usr/bin/mpxenc");
  EXPECT_EQ(std::string(paths.userConfigPath), std::string(511, 'p'));
  EXPECT_EQ(std::string(paths.logPath), std::string(508, 'p') + "log");
}

class ConfigPathsRedirect : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in pattern and returns it; common copies the name before pattern
    // goes out of scope.
    char pattern[] = "/tmp/tessaryn-common-XXXXXX";
    common = mkdtemp(pattern);
  }
  // remove_all deletes the redirect file together with its folder.
  void TearDown() override { fs::remove_all(common); }

  ConfigPaths withRedirect(const std::string& content) {
    // The redirect file sits in the common folder under the default settings name and is written
    // in binary so line ends stay exactly as given.
    std::ofstream(common / "Tessaryn_Encoder.ini", std::ios::binary) << content;
    ConfigPaths paths;
    paths.initFrom("/tmp/h", common.c_str(), "/usr/bin/tessaryn-encoder");
    EXPECT_EQ(std::string(paths.commonConfigPath), (common / "Tessaryn_Encoder.ini").string());
    return paths;
  }

  fs::path common;
};

TEST_F(ConfigPathsRedirect, UserPathLineNamesTheSettingsFile) {
  // The CR LF ending is not part of the path, and the log name follows the new file, with .cfg
  // replaced by .log.
  const ConfigPaths paths = withRedirect("UserPath=/tmp/x/settings.cfg\r\n");
  EXPECT_STREQ(paths.userConfigPath, "/tmp/x/settings.cfg");
  EXPECT_STREQ(paths.logPath, "/tmp/x/settings.log");
}

TEST_F(ConfigPathsRedirect, OtherContentIsIgnored) {
  // No line end on the first, a different key, empty text and a lower-case key each leave the
  // default settings path in place.
  for (const char* content : {"UserPath=a", "Path=/tmp/y.ini", "", "userpath=/tmp/z.ini"}) {
    SCOPED_TRACE(content);
    const ConfigPaths paths = withRedirect(content);
    EXPECT_STREQ(paths.userConfigPath, "/tmp/h/Tessaryn_Encoder.ini");
  }
  // With a line end the same kind of short path is taken.
  EXPECT_STREQ(withRedirect("UserPath=ab\n").userConfigPath, "ab");
}

TEST(ConfigPaths, InitUsesHomeAndTheExecutable) {
  const char* saved = std::getenv("HOME");
  // HOME is restored right after init, before any expectation, so the environment is put back even
  // when a check fails.
  const std::string savedHome = saved != nullptr ? saved : "";
  setenv("HOME", "/tmp/some-home", 1);
  ConfigPaths paths;
  paths.init();
  if (saved != nullptr) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  // The test binary's own name is not one of ours.
  EXPECT_STREQ(paths.userConfigPath, "/tmp/some-home/tessaryn-tests-settings.ini");
  EXPECT_STREQ(paths.logPath, "/tmp/some-home/tessaryn-tests-settings.log");
}
