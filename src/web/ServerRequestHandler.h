#pragma once

#include "web/RequestHandler.h"

class HttpServer;

// The server's route table: every path of the URL space in its order (see
// RouteTable.h). File and log routes take what they need under the request
// mutex and release it before they send the body.
class ServerRequestHandler final : public RequestHandler {
 public:
  explicit ServerRequestHandler(HttpServer& server) noexcept : server(server) {}
  void route(RequestContext& request) override;

 private:
  HttpServer& server;
};
