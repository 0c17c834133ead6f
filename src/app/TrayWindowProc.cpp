#include "app/TrayWindowProc.h"

#include <cstdio>
#include <new>
#include <string>

#include "app/DialogWindow.h"
#include "app/ShellMessages.h"
#include "app/ShellState.h"
#include "app/ShellSystem.h"
#include "params/Param.h"
#include "params/ParameterModel.h"
#include "params/names/ParamIds.h"
#include "platform/OpenInBrowser.h"
#include "settings/CommonBase.h"
#include "settings/TessarynInstanceConfig.h"
#include "web/HttpServer.h"

namespace {

constexpr int kPortParamId = ids::PARAM_WebserverPort;
constexpr int kWhiteListParamId = ids::PARAM_WebServer_Whitelist;
constexpr std::size_t kTextBufferSize = 16384;

constexpr const char* kRootPage = "http://127.0.0.1:%d/";

constexpr TrayMenuItem kMenu[] = {
    {"Open web interface", ShellMessages::kOpenWebInterface, kRootPage},
    {"Configure web interface", ShellMessages::kConfigureWebInterface, nullptr},
    {"View log files", ShellMessages::kViewLogFiles, "http://127.0.0.1:%d/log/"},
    {nullptr, 0, nullptr},
    {"About Tessaryn", ShellMessages::kAbout, "http://127.0.0.1:%d/files/AboutTessarynEncoder.html"},
    {nullptr, 0, nullptr},
    {"Exit", ShellMessages::kExit, nullptr},
};

const char* pageOfCommand(int command) {
  for (const TrayMenuItem& item : kMenu) {
    if (item.command == command) return item.pagePattern;
  }
  return nullptr;
}

// Fills the two fields from the parameters and shows the dialog.
void showWebDialog(DialogWindow& window) {
  std::lock_guard lock(parametersObjectMutex);
  if (parameterModel == nullptr || parametersObject == nullptr) return;
  if (Param* port = parameterModel->getParam(kPortParamId)) {
    window.setFieldText(ShellMessages::kPortField, port->valueText(0).c_str());
  }
  if (Param* whiteList = parameterModel->getParam(kWhiteListParamId)) {
    window.setFieldText(ShellMessages::kWhiteListField, whiteList->valueText(0).c_str());
  }
  window.show();
}

// Sets parameter id from the text of field, read as the dialog reads it: at
// most 16382 characters.
void setFromField(DialogWindow& window, int field, int id) {
  static char text[kTextBufferSize];  // main thread only
  window.getFieldText(field, text, kTextBufferSize - 1);
  text[kTextBufferSize - 1] = '\0';
  if (Param* p = parameterModel->getParam(id)) p->setFromText(0, text);
}

}  // namespace

std::span<const TrayMenuItem> trayMenu() noexcept { return kMenu; }

void openPage(const char* pattern) {
  static char url[kTextBufferSize];  // main thread only
  {
    std::lock_guard lock(parametersObjectMutex);
    if (parametersObject == nullptr) return;
    std::snprintf(url, sizeof url, pattern, parametersObject->webPort);
  }
  if (Platform::openInBrowser(url)) return;
  std::lock_guard lock(parametersObjectMutex);
  if (parametersObject != nullptr && shellSystem != nullptr) {
    shellSystem->instanceConfig(parametersObject).logger.log(TessaLogger::kInfo, "Open {} in a web browser", url);
  }
}

void confirmWebDialog(DialogWindow& window) {
  // The worker's shutdown takes this mutex before it frees the server and
  // deletes the parameters; a shutdown already under way is seen as quitFlag.
  std::lock_guard serverLock(webServerMutex);
  if (quitFlag.load() || parameterModel == nullptr || parametersObject == nullptr || shellSystem == nullptr) {
    window.hide();
    return;
  }
  // The running server goes first, so no web worker walks the model while the
  // dialog's page pass does.
  if (webServer != nullptr) {
    webServer->stop();
    delete webServer;
    webServer = nullptr;
  }
  setFromField(window, ShellMessages::kPortField, kPortParamId);
  setFromField(window, ShellMessages::kWhiteListField, kWhiteListParamId);
  window.hide();
  shellSystem->readGuiPages(*parameterModel, parametersObject);
  shellSystem->applySettings(parametersObject);
  webServer = createWebServer(parametersObject);
  // Written on every confirmation, changed or not.
  shellSystem->saveSettingsFile(*parameterModel, parametersObject);
}

intptr_t trayWindowProc(DialogWindow* window, uint32_t message, uintptr_t first, intptr_t second) {
  if (window == nullptr) return 0;
  if (message == ShellMessages::kTrayNotify) {
    if (second == ShellMessages::kLeftButtonDown) {
      openPage(kRootPage);
    } else if (second == ShellMessages::kRightButtonDown) {
      // No desktop to show the menu on: the table is read as the menu would be
      // built, and the wake-up that follows its tracking is posted.
      (void)trayMenu();
      window->post(ShellMessages::kNull);
    }
  } else if (message == ShellMessages::kCommand) {
    const int command = first <= 0x7FFFFFFFu ? static_cast<int>(first) : -1;
    if (const char* page = pageOfCommand(command)) {
      openPage(page);
    } else if (command == ShellMessages::kExit) {
      quitFlag.store(true);
      quitEvent.set();
    } else if (command == ShellMessages::kConfigureWebInterface) {
      showWebDialog(*window);
    } else if (command == ShellMessages::kOk) {
      confirmWebDialog(*window);
    } else if (command == ShellMessages::kCancel) {
      window->hide();
    }
  } else if (message == ShellMessages::kClose) {
    window->hide();
  }
  return 0;
}
