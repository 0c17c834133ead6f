#pragma once

// The program's real system (parameters object, model, settings file, web
// server) brought up in this process by the worker's start-up, in a temporary
// HOME without a sound card, and taken down after each test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/AppWorkerThread.h"
#include "app/ApplicationRoot.h"
#include "app/ProgramShellSystem.h"
#include "app/ShellState.h"
#include "settings/CommonBase.h"
#include "settings/ConfigPaths.h"

namespace shell_fixture {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramShell : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("tessaryn-shell-" + std::to_string(::getpid()));
    fs::create_directories(home);
    // A HOME without ALSA configuration of its own: no input device.
    setenv("HOME", home.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    quitFlag = false;
    shellSystem = &system;
    createSystem();
    SetUpPaths();
    beforeStartUp();
    workerStartUp();
  }
  void TearDown() override {
    if (parametersObject != nullptr) workerShutDown();
    applicationRoot = nullptr;
    root.reset();
    shellSystem = nullptr;
    fs::remove_all(home);
  }

  // A new root with the system's parameters object and model, as the entry
  // routine makes them. The program keeps its one root for its whole life; a
  // test may make a second after a shutdown, so the fixture owns the current
  // one and frees the one it replaces (no thread reads it after a shutdown).
  void createSystem() {
    root = std::make_unique<ApplicationRoot>();
    applicationRoot = root.get();
    root->parameters = system.createParameters();
    root->model = system.createModel(root->parameters, root.get());
    root->ready = true;
    parametersObject = root->parameters;
  }

  // Runs after the paths are known and before the worker's start-up.
  virtual void beforeStartUp() {}

  void SetUpPaths() {
    settingsPath = parametersObject->paths->userConfigPath;
    logFolder = parametersObject->paths->logPath;
  }
  fs::path settingsFile() const { return settingsPath; }
  std::string logText() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(logFolder)) all += readFile(entry.path());
    return all;
  }

  ProgramShellSystem system;
  std::unique_ptr<ApplicationRoot> root;
  fs::path home;
  fs::path settingsPath;  // named after the executable, in HOME
  fs::path logFolder;
};

}  // namespace shell_fixture

using shell_fixture::ProgramShell;
using shell_fixture::readFile;
