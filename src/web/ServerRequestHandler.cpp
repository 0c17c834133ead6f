#include "web/ServerRequestHandler.h"

#include <string>

#include "settings/CommonBase.h"
#include "settings/ConfigPaths.h"
#include "web/ClassicIndexPage.h"
#include "web/ClassicSettingsOverview.h"
#include "web/FramesetPage.h"
#include "web/HttpServer.h"
#include "web/LogPages.h"
#include "web/ObjectsJs.h"
#include "web/ReplySink.h"
#include "web/ResponseHeads.h"
#include "web/RouteTable.h"
#include "web/WebFiles.h"
#include "web/WebSocketWriter.h"

namespace {

constexpr int kRemoteSession = -1;
constexpr int kRemoteGuiIndex = 29;

// The server's session table as the classic pages use it.
class ServerSessions final : public ClassicSessions {
 public:
  explicit ServerSessions(HttpServer& server) noexcept : server(server) {}
  int lookup(int sessionId) override {
    return sessionId == kRemoteSession ? kRemoteGuiIndex : server.lookupSession(sessionId);
  }
  int allocate() override { return server.allocateSession(); }

 private:
  HttpServer& server;
};

std::string logFolderOf(const RequestContext& request) {
  const ConfigPaths* paths = request.parameters != nullptr ? request.parameters->paths : nullptr;
  return paths != nullptr ? std::string(paths->logPath) : std::string();
}

}  // namespace

void ServerRequestHandler::route(RequestContext& request) {
  const RouteMatch match = matchRoute(request.path);
  SocketSink out(request.socket);
  ServerSessions sessions(server);
  ClassicContext classic{out, *request.model, server.classicPages, sessions, &server.stopRequested};
  auto notFound = [&] {
    server.sendStatusReply(request.isWebSocket, request.slot, request.socket, 404, ResponseHeads::kNotFoundReason,
                           ResponseHeads::kNotFoundBody);
  };

  switch (match.route) {
    case Route::WebSocketRefusal:
      sendText(request.socket, ResponseHeads::kNoWebSockets);
      return;
    case Route::LogRedirect:
      sendText(request.socket, ResponseHeads::kLogRedirect);
      return;
    case Route::LogList: {
      const std::string folder = logFolderOf(request);
      request.releaseRequestMutex();
      sendHttpHead(out, kTypeHtmlUtf8, false);
      writeLogFileListing(out, folder.c_str());
      return;
    }
    case Route::LogFile: {
      // The name lies in the slot's own receive buffer: it stays put after the release.
      const std::string folder = logFolderOf(request);
      request.releaseRequestMutex();
      writeLogFilePage(out, folder.c_str(), std::string(match.tail).c_str());
      return;
    }
    case Route::Frameset:
      writeFramesetPage(out, server.allocateSession());
      return;
    case Route::ObjectsJs: {
      int sessionId = match.sessionId;
      int guiIndex = kRemoteGuiIndex;
      if (sessionId == 0) sessionId = server.allocateSession();
      if (sessionId != kRemoteSession) guiIndex = server.lookupSession(sessionId);
      if (guiIndex < 0) {
        sendText(request.socket, ResponseHeads::kSessionInactive);
        return;
      }
      writeObjectsJsScript(out, *request.model, server.helpTexts, sessionId, guiIndex,
                           server.slotScripts[request.slot], &server.stopRequested);
      return;
    }
    case Route::Update:
      if (server.prepareSession(request)) server.serveUpdate(request);
      return;
    case Route::Json:
      if (server.prepareSession(request)) server.serveJson(request);
      return;
    case Route::Left:
      if (match.setsPage) server.classicPages.selectedPageId = match.pageId;
      sendHttpHead(out, kTypeHtmlUtf8, false);
      writeClassicIndexPage(classic, match.sessionId);
      return;
    case Route::Empty:
      writeImagePage(out);
      return;
    case Route::Right: {
      int sessionId = match.sessionId;
      int guiIndex = -1;
      // A refused session gets the bare 409 text, never behind a 200 head.
      if (!resolveClassicSession(classic, sessionId, guiIndex)) {
        sendText(request.socket, kSessionRefusal);
        return;
      }
      if (match.setsPage) server.classicPages.selectedPageId = match.pageId;
      sendHttpHead(out, kTypeHtmlLatin1, false);
      writeClassicSettingsOverview(classic, match.frameWidth, sessionId, guiIndex);
      return;
    }
    case Route::ClassicFile:
      if (request.path[7] == '\0') {
        notFound();
        return;
      }
      request.releaseRequestMutex();
      serveClassicFile(out, request.path);
      return;
    case Route::DeveloperImage:
      if (!serveDeveloperImage(out, request.path)) notFound();
      return;
    case Route::WebFile: {
      const bool webFolder = server.webFolder != 0;
      request.releaseRequestMutex();
      serveWebFile(out, request.path, webFolder);
      return;
    }
    case Route::Favicon:
    case Route::NotFound:
      notFound();
      return;
  }
}
