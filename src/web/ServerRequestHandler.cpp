#include "web/ServerRequestHandler.h"

#include <cstring>

#include "web/HttpServer.h"
#include "web/ResponseHeads.h"

void ServerRequestHandler::route(RequestContext& request) {
  // The protocol rows, in the route table's order: "/update" before "/json".
  if (std::strncmp(request.path, "/update", 7) == 0) {
    if (server.prepareSession(request)) server.serveUpdate(request);
    return;
  }
  if (std::strncmp(request.path, "/json", 5) == 0) {
    if (server.prepareSession(request)) server.serveJson(request);
    return;
  }
  server.sendStatusReply(request.isWebSocket, request.slot, request.socket, 404, ResponseHeads::kNotFoundReason,
                         ResponseHeads::kNotFoundBody);
}
