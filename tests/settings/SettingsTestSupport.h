/*
 * Test helpers for the settings tests. TempHome gives each test a fresh HOME directory, and
 * readWholeFile and writeWholeFile read and write files byte for byte. RecordingSink and
 * RecordingErrorList keep what the logger and the message list receive, behind a mutex, for later
 * checks. SettingsParameters wires both recorders into its own TessarynInstanceConfig and serves
 * fixed adapters, its own StreamSettings and a record of stream keys. ModelHarness builds a
 * ParameterModel over SettingsParameters and an ApplicationRoot, then runs one read or process
 * pass over the GUI pages.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/ApplicationRoot.h"
#include "logging/ErrorList.h"
#include "logging/LogSink.h"
#include "params/ParameterModel.h"
#include "settings/CommonBase.h"
#include "settings/StreamSettings.h"
#include "settings/TessarynInstanceConfig.h"
#include "support/Eventually.h"

// A temporary HOME for one test, removed afterwards.
class TempHome {
 public:
  TempHome() {
    // mkdtemp rewrites the XXXXXX in place, so it needs the writable buffer from data(). Two tests
    // never share a directory.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaryn-settings-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    const char* old = std::getenv("HOME");
    if (old != nullptr) previous = old;
    setenv("HOME", dir.c_str(), 1);
  }
  ~TempHome() {
    // The error_code overload keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    setenv("HOME", previous.c_str(), 1);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  std::filesystem::path dir;

 private:
  std::string previous;
};

// A file that cannot be opened yields no characters, so it reads as an empty string.
inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode stops newline translation, and trunc replaces any earlier contents.
inline void writeWholeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Log lines as the sinks receive them.
class RecordingSink final : public TessaLogger::LogSink {
 public:
  RecordingSink() : LogSink(0) {}
  // The lock guards lines, because the logger may call write while a test calls snapshot.
  void write(const char* text, size_t length) override {
    const std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(text, length);
  }
  // Returns a copy, so callers can search it without holding the lock.
  std::vector<std::string> snapshot() {
    const std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
  // Waits for a line holding text; the limit only ends a hang.
  bool waitFor(const std::string& text) {
    return eventually([&] { return count(text) > 0; });
  }
  int count(const std::string& text) {
    int n = 0;
    // Counts matching lines, not matches: a line that holds text twice counts once.
    for (const auto& line : snapshot()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  std::mutex mutex;
  std::vector<std::string> lines;
};

class RecordingErrorList final : public ErrorList {
 public:
  void addMessage(const char* text, int key) override {
    const std::lock_guard<std::mutex> lock(mutex);
    messages.emplace_back(text, key);
  }
  // The first argument is ignored, so a replacement adds a new entry and the earlier entry stays.
  void replaceByKey(int, const char* text, int key) override { addMessage(text, key); }
  std::vector<std::pair<std::string, int>> snapshot() {
    const std::lock_guard<std::mutex> lock(mutex);
    return messages;
  }

 private:
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> messages;
};

// A parameters object with its own StreamSettings, an instance config that
// records its log and messages, fixed adapters and a recorder of the stream
// key hand-over.
class SettingsParameters final : public CommonBase {
 public:
  // The order matters: the sink is attached and logging enabled before anything logs, and later
  // messages go to errors.
  SettingsParameters() {
    sink = std::make_shared<RecordingSink>();
    config.logger.addSink(sink);
    config.logger.setEnabled(true);
    config.messages.handOver(&errors);
  }
  // Stopping the logger in the body runs before any member is destroyed, while sink and errors
  // still exist.
  ~SettingsParameters() override { config.logger.stop(); }

  int interfaceCount() override { return static_cast<int>(adapters.size()); }
  // An out-of-range index yields a placeholder adapter that carries the index it was asked for.
  // For example, index 5 with two adapters gives the placeholder with index 5.
  NetworkAdapter interfaceEntry(int index) override {
    if (index >= 0 && index < interfaceCount()) return adapters[static_cast<size_t>(index)];
    return {"Invalid index", "0.0.0.0", "::0", index};
  }
  void syncHistories(int) override {}
  StreamSettings* streamSettings() override { return &settings; }
  TessarynInstanceConfig* instanceConfig() override { return &config; }
  // Each hand-over is copied and appended in call order, so tests can check both the order and the
  // number of hand-overs.
  void setActiveStreamKey(const char* text) override { keyHandOvers.emplace_back(text); }

  std::vector<NetworkAdapter> adapters;
  StreamSettings settings;
  TessarynInstanceConfig config;
  std::shared_ptr<RecordingSink> sink;
  RecordingErrorList errors;
  std::vector<std::string> keyHandOvers;
};

// A model over SettingsParameters with a fixed sound-card list.
struct ModelHarness {
  // The adapters are moved in before the model is built, so the model sees them from the start.
  // Because of the member order, the model is destroyed before the parameters and root it points
  // to.
  explicit ModelHarness(std::vector<ChoiceEntry> soundcards = {}, std::vector<NetworkAdapter> adapters = {}) {
    parameters.adapters = std::move(adapters);
    ParameterModelBindings bindings;
    bindings.inputSoundcards = std::move(soundcards);
    model = std::make_unique<ParameterModel>(&parameters, &root, std::move(bindings));
    root.model = model.get();
    root.ready = true;
  }

  // Each pass starts at index 0 and layout 0 with the section "FAKE DUMMY". Afterwards it keeps
  // the index and the section's effective name that the pass left behind.
  void readPages() {
    int index = 0;
    NameRecord section("FAKE DUMMY");
    int layout = 0;
    model->readGuiPages(&parameters, index, section, layout, model->groupShownMasks, model->groupFlagMasks);
    lastIndex = index;
    lastSection = section.effective();
  }
  void processPages() {
    int index = 0;
    NameRecord section("FAKE DUMMY");
    int layout = 0;
    model->processGuiPages(&parameters, index, section, layout, model->groupShownMasks, model->groupFlagMasks);
    lastIndex = index;
    lastSection = section.effective();
  }

  ApplicationRoot root;
  SettingsParameters parameters;
  std::unique_ptr<ParameterModel> model;
  // Stays -1 until a pass has run.
  int lastIndex = -1;
  std::string lastSection;
};
