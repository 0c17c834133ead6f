#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppWorkerThread.h"
#include "app/ApplicationRoot.h"
#include "app/ShellState.h"
#include "app/ShellSystem.h"
#include "app/TrayIcon.h"
#include "logging/CaptureSinks.h"
#include "params/PEnum.h"
#include "params/Param.h"
#include "params/ParameterModel.h"
#include "settings/CommonBase.h"
#include "settings/StreamSettings.h"
#include "settings/TessarynInstanceConfig.h"
#include "web/HttpServer.h"

// A parameters object whose logger writes into a capture sink.
class FakeParameters final : public CommonBase {
 public:
  explicit FakeParameters(std::shared_ptr<CaptureSink> sink) {
    config.logger.addSink(std::move(sink));
    config.logger.setEnabled(true);
  }
  ~FakeParameters() override { config.logger.stop(); }

  int interfaceCount() override { return 0; }
  NetworkAdapter interfaceEntry(int index) override { return {"Invalid index", "0.0.0.0", "::0", index}; }
  void syncHistories(int) override {}
  StreamSettings* streamSettings() override { return &settings; }

  StreamSettings settings;
  TessarynInstanceConfig config;
};

// The system behind the shell, recording what the shell asks of it. The
// settings file is simulated: a load sets the input device choice from
// deviceInFile (when set); a save records the web settings it would write.
class FakeShellSystem final : public ShellSystem {
 public:
  CommonBase* createParameters() override {
    while (parametersAfterQuit.load() && !quitFlag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return new FakeParameters(sink);
  }
  ParameterModel* createModel(CommonBase* parameters, ApplicationRoot* root) override {
    ParameterModel::Bindings bindings;
    bindings.inputSoundcards = soundcards;
    return new ParameterModel(parameters, root, bindings);
  }
  TessarynInstanceConfig& instanceConfig(CommonBase* parameters) override {
    return static_cast<FakeParameters*>(parameters)->config;
  }
  int defaultInputDevice(CommonBase*) override { return detected; }
  void loadSettingsFile(ParameterModel& model, CommonBase*) override {
    ++loads;
    if (deviceInFile != nullptr) model.getParam(9051)->setFromText(0, deviceInFile);
  }
  void attachModel(ParameterModel&, CommonBase*) override { ++attaches; }
  // The web part of the page walk: the three web settings into the parameters object.
  void readGuiPages(ParameterModel& model, CommonBase* parameters) override {
    ++reads;
    parameters->webPort = static_cast<int>(std::stol(model.getParam(525)->valueText(0)));
    const std::string list = model.getParam(4121)->valueText(0);
    std::snprintf(parameters->webWhiteList, sizeof parameters->webWhiteList, "%s", list.c_str());
    parameters->streamSettings()->inputDevice = static_cast<PEnum*>(model.getParam(9051))->getValue();
  }
  void applySettings(CommonBase*) override {
    ++applies;
    while (holdApply.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void refreshGuiLayout(ParameterModel&, CommonBase*) override { ++layouts; }
  void saveSettingsFile(ParameterModel& model, CommonBase*) override {
    saves.push_back("Port=" + model.getParam(525)->valueText(0) + " Whitelist=" + model.getParam(4121)->valueText(0));
  }
  // The program ends its process here; the fake lets a held step go on instead.
  void shutdownOverdue() override {
    ++overdueCalls;
    holdApply.store(false);
  }

  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
  std::vector<ChoiceEntry> soundcards;  // empty: "No sound cards found"
  int detected = -1;
  const char* deviceInFile = nullptr;
  int loads = 0, attaches = 0, reads = 0, applies = 0, layouts = 0;
  std::vector<std::string> saves;
  std::atomic<bool> holdApply{false};  // applySettings does not return while set
  // createParameters waits for quitFlag: a pending signal is certain to be taken
  // while there is no parameters object yet.
  std::atomic<bool> parametersAfterQuit{false};
  std::atomic<int> overdueCalls{0};
};

// Runs the entry routine's object steps and the worker's start-up and shutdown
// in the test's thread; the shell's program-wide state is reset first.
class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    quitFlag.store(false);
    (void)quitEvent.waitFor(0);
    (void)startupEvent.waitFor(0);
    dialogWindow.hide();
    trayIcon.trayStopFlag.store(false);
    shellSystem = &system;
  }

  void TearDown() override {
    if (started && !stopped) workerShutDown();
    shellSystem = nullptr;
  }

  void startUp() {
    root = new ApplicationRoot;  // never deleted, as in the program
    applicationRoot = root;
    root->parameters = system.createParameters();
    root->model = system.createModel(root->parameters, root);
    root->ready.store(true);
    parametersObject = root->parameters;
    workerStartUp();
    started = true;
  }

  void shutDown() {
    workerShutDown();
    stopped = true;
  }

  bool logged(const std::string& text) {
    for (const std::string& line : system.sink->takeLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  int countLogged(const std::string& text) {
    int n = 0;
    for (const std::string& line : system.sink->takeLines()) n += line.find(text) != std::string::npos;
    return n;
  }

  FakeShellSystem system;
  ApplicationRoot* root = nullptr;
  bool started = false;
  bool stopped = false;
};
