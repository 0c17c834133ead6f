#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/ApplicationRoot.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"
#include "support/AudioTestSupport.h"
#include "support/WebTestClient.h"
#include "web/HttpServer.h"
#include "web/WebBinding.h"

// A real HttpServer on a free port over a real ParameterModel, its log
// captured. Tests adjust timings, handler, hooks and the white list before
// startServer().
class WebServerFixture : public ::testing::Test {
 protected:
  WebServerFixture() {
    parameters.config = logConfig.config.get();
    model = std::make_unique<ParameterModel>(&parameters, &root);
    root.parameters = &parameters;
    root.model = model.get();
    root.ready = true;
    server = new (std::nothrow) HttpServer;
  }
  ~WebServerFixture() override {
    stopServer();
    delete server;
  }

  void startServer(const char* whiteList = "/0", int port = -1) {
    this->port = port < 0 ? freeTcpPort() : port;
    server->start(&root, this->port, whiteList, &binding);
    started = true;
    if (this->port != 0) {
      ASSERT_TRUE(waitForPort(this->port, WebTestClient::kHangGuardMs));
    }
  }
  void stopServer() {
    if (started) server->stop();
    started = false;
  }

  TestConfig logConfig;
  TestParameters parameters;
  ApplicationRoot root;
  std::unique_ptr<ParameterModel> model;
  WebBinding binding;
  HttpServer* server = nullptr;
  int port = 0;
  bool started = false;
};

// The exact plain not-found reply.
inline const std::string kPlainNotFound =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\nPage not found";
// The same as a WebSocket binary frame: status word 404 and the text.
inline const std::string kFramedNotFound = std::string("\x82\x10\x01\x94", 4) + "Page not found";
// The exact plain answer to a reply past the outbox's limit.
inline const std::string kPlainTooLarge =
    "HTTP/1.0 500 REPLY TOO LARGE\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
    "Reply longer than 4194304 bytes";
