#include "web/HttpServer.h"

#include "app/ApplicationRoot.h"
#include "web/WebBinding.h"

void HttpServer::start(ApplicationRoot* root, int port, const char* whiteList, WebBinding* binding) {
  if (binding != nullptr && root != nullptr) {
    binding->model = root->model;
    binding->parameters = root->parameters;
  }
  settingsDirty.store(0, std::memory_order_relaxed);
  listenPort = port;
  whiteListText = whiteList != nullptr ? whiteList : "";
  running = true;
}

void HttpServer::stop() { running = false; }
