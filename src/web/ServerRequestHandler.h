#pragma once

#include "web/RequestHandler.h"

class HttpServer;

// The server's own routes. Every path gets the not-found reply (404, "NOT
// FOUND", "Page not found"), framed as a binary message on a WebSocket.
class ServerRequestHandler final : public RequestHandler {
 public:
  explicit ServerRequestHandler(HttpServer& server) noexcept : server(server) {}
  void route(RequestContext& request) override;

 private:
  HttpServer& server;
};
