/*
 * Answers every request that reaches this handler with the 404 reply, passing the request's
 * WebSocket flag, slot and socket so that HttpServer::sendStatusReply frames it.
 */
#include "web/ServerRequestHandler.h"

#include "web/HttpServer.h"
#include "web/ResponseHeads.h"

void ServerRequestHandler::route(RequestContext& request) {
  server.sendStatusReply(request.isWebSocket, request.slot, request.socket, 404, ResponseHeads::kNotFoundReason,
                         ResponseHeads::kNotFoundBody);
}
