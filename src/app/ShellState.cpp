/*
 * Defines the shared shell state and builds web servers from the parameters object's port and
 * white list.
 */
#include "app/ShellState.h"

#include <cstring>
#include <new>

#include "settings/CommonBase.h"
#include "web/HttpServer.h"

ApplicationRoot* applicationRoot = nullptr;
CommonBase* parametersObject = nullptr;
ParameterModel* parameterModel = nullptr;
HttpServer* webServer = nullptr;
WebBinding webBinding;
AutoResetEvent quitEvent;
std::atomic<bool> quitFlag{false};
AutoResetEvent startupEvent;
DialogWindow dialogWindow;
ShellSystem* shellSystem = nullptr;
std::mutex parametersObjectMutex;
std::mutex webServerMutex;
WebServerTimings webServerTimings;

HttpServer* createWebServer(CommonBase* parameters) {
  HttpServer* server = new (std::nothrow) HttpServer;
  if (server == nullptr) return nullptr;
  char whiteList[CommonBase::kWhiteListLength + 1];
  {
    std::lock_guard lock(parameters->webWhiteListMutex);
    // The list is copied under its mutex, so the server starts from a consistent copy even while
    // another thread changes the list.
    std::memcpy(whiteList, parameters->webWhiteList, sizeof whiteList);
  }
  // The copy ends in a zero even when the stored list fills all kWhiteListLength characters.
  whiteList[CommonBase::kWhiteListLength] = '\0';
  server->timings = webServerTimings;
  server->start(applicationRoot, parameters->webPort, whiteList, &webBinding);
  return server;
}
