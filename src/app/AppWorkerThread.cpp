/*
 * Runs the worker's life in three stages, in this order: start-up, waiting for quit, and shutdown.
 * Start-up takes the parameters object from applicationRoot, detects the input device, loads and
 * applies the settings, and publishes the web server under webServerMutex. It then sets
 * startupEvent and starts the tray thread. The worker polls quitEvent every 1000 until it is set.
 * Shutdown reverses start-up: it joins the tray thread, stops the server and saves the settings if
 * the server marked them dirty, then clears the shared pointers under parametersObjectMutex before
 * deleting the parameters and then the model.
 */
#include "app/AppWorkerThread.h"

#include <new>
#include <thread>

#include "app/ApplicationRoot.h"
#include "app/DetectedInputDevice.h"
#include "app/ShellMessages.h"
#include "app/ShellState.h"
#include "app/ShellSystem.h"
#include "app/TrayIcon.h"
#include "params/PEnum.h"
#include "params/PKorvelBriselError.h"
#include "params/ParameterModel.h"
#include "params/names/ParamIds.h"
#include "platform/Thread.h"
#include "settings/CommonBase.h"
#include "settings/StreamSettings.h"
#include "settings/TessarynInstanceConfig.h"
#include "web/HttpServer.h"

namespace {
constexpr int kInputDeviceParamId = ids::NOSAVEPARAM_INPUT1_Device;
constexpr int kLowestPriority = -2;

// Shutdown joins it before the tray icon is removed.
std::thread trayThread;  // the worker's own: started in start-up, joined in shutdown
}  // namespace

void workerStartUp() {
  // Step 1.
  CommonBase* parameters = applicationRoot->parameters;
  TessarynInstanceConfig& config = shellSystem->instanceConfig(parameters);

  // Steps 2-3.
  const int detected = shellSystem->defaultInputDevice(parameters);
  parameters->streamSettings()->inputDevice = detected;
  // A negative result is still stored as the input device; only an error message and a log entry
  // follow.
  if (detected < 0) {
    config.messages.post(2, 0, "Cannot retrieve default soundcard");
    config.logger.log(TessaLogger::kError, "Cannot retrieve default soundcard");
  }

  // Steps 4-5.
  parameterModel = applicationRoot->model;
  ParameterModel& model = *parameterModel;
  // The hand-over happens only when that parameter exists and has that type.
  if (auto* errors = dynamic_cast<PKorvelBriselError*>(model.getParam(PKorvelBriselError::kId))) {
    config.messages.handOver(errors);
  }

  // Step 6, with the detected device standing in for a file that names none.
  auto* device = dynamic_cast<PEnum*>(model.getParam(kInputDeviceParamId));
  // Called on both sides of loading the file, differing only in the last argument.
  useDetectedInputDevice(device, detected, false);
  shellSystem->loadSettingsFile(model, parameters);
  useDetectedInputDevice(device, detected, true);

  // Steps 7-10.
  parameters->settingsLoaded = true;
  shellSystem->attachModel(model, parameters);
  shellSystem->readGuiPages(model, parameters);
  shellSystem->applySettings(parameters);
  shellSystem->refreshGuiLayout(model, parameters);

  // Step 11.
  HttpServer* server = createWebServer(parameters);
  {
    // The server pointer is published under the mutex that shutdown takes to stop it.
    std::lock_guard lock(webServerMutex);
    webServer = server;
  }

  // Steps 12-14.
  startupEvent.set();
  trayIcon.paint(TrayIcon::Look::kStarting);
  trayIcon.notify(ShellMessages::kNotifyAdd, &dialogWindow);
  // The stop flag is cleared before the thread starts, so the thread never sees a stale stop
  // request.
  trayIcon.trayStopFlag.store(false);
  trayThread = Platform::startThread("tray icon", kLowestPriority, 0, [] { trayIconThread(&dialogWindow); });
}

void workerWaitForQuit() {
  // Polls in waits of 1000 so the loop ends soon after quitEvent is set.
  while (!quitEvent.waitFor(1000)) {
  }
}

void workerShutDown() {
  CommonBase* parameters = applicationRoot->parameters;
  ParameterModel* model = parameterModel;

  // Steps 1-2.
  trayIcon.trayStopFlag.store(true);
  // The joinable check covers the case where start-up never started the thread.
  if (trayThread.joinable()) trayThread.join();
  trayIcon.notify(ShellMessages::kNotifyDelete, &dialogWindow);

  // Steps 3-4: the flag is read before the server stops.
  {
    std::lock_guard lock(webServerMutex);
    bool unsaved = false;
    if (webServer != nullptr) {
      unsaved = webServer->settingsDirty.load() != 0;
      webServer->stop();
      delete webServer;
      webServer = nullptr;
    }
    // Saving happens after the server is deleted, still under the mutex, and only when a model
    // exists.
    if (unsaved && model != nullptr) shellSystem->saveSettingsFile(*model, parameters);
  }

  // Step 5.
  shellSystem->instanceConfig(parameters).logger.log(TessaLogger::kInfo, "Tessaryn stopping.");

  // Step 6: no other thread reaches the object once the pointer is clear.
  {
    std::lock_guard lock(parametersObjectMutex);
    parametersObject = nullptr;
  }
  // Ready is cleared and the pointer is nulled before the parameters object is deleted.
  applicationRoot->ready.store(false);
  applicationRoot->parameters = nullptr;
  delete parameters;

  // Step 7.
  {
    std::lock_guard lock(parametersObjectMutex);
    parameterModel = nullptr;
  }
  applicationRoot->model = nullptr;
  // The model is deleted last, after the parameters it was built over.
  delete model;
}

int appWorkerThread() {
  workerStartUp();
  workerWaitForQuit();
  workerShutDown();
  return 0;
}
