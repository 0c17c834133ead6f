#include "web/RouteTable.h"

#include "web/ClassicPageState.h"
#include "web/TextSearch.h"

namespace {

int pageNumber(const char* rest) noexcept {
  const int n = leadingNumber(rest);
  return n == 0 ? ClassicPageState::kRootPageId : n;
}

}  // namespace

RouteMatch matchRoute(const char* text) noexcept {
  const std::string_view path(text);
  RouteMatch m;
  if (path == "/websocket") {
    m.route = Route::WebSocketRefusal;
  } else if (path == "/log") {
    m.route = Route::LogRedirect;
  } else if (path == "/log/") {
    m.route = Route::LogList;
  } else if (path.starts_with("/log/")) {
    m.route = Route::LogFile;
    m.tail = path.substr(5);
  } else if (path == "/bv") {
    m.route = Route::Frameset;
  } else if (path.starts_with("/objects.js")) {
    m.route = Route::ObjectsJs;
    m.sessionId = path.size() > 11 && path[11] == '?' ? leadingNumber(text + 12) : 0;
  } else if (path.starts_with("/update")) {
    m.route = Route::Update;
  } else if (path.starts_with("/json")) {
    m.route = Route::Json;
  } else if (path.starts_with("/left/")) {
    m.route = Route::Left;
    if (path.size() > 6) {
      m.setsPage = true;
      m.pageId = pageNumber(text + 6);
      m.sessionId = numberAfter(text, '?');
    }
  } else if (path.starts_with("/empty/")) {
    m.route = Route::Empty;
  } else if (path.starts_with("/right/")) {
    m.route = Route::Right;
    if (path.size() > 7) {
      m.setsPage = true;
      m.pageId = pageNumber(text + 7);
      m.frameWidth = numberAfter(text, ',');
      m.sessionId = numberAfter(text, '?');
    }
  } else if (path.starts_with("/image/") || path.starts_with("/files/")) {
    m.route = Route::ClassicFile;
  } else if (path.starts_with("/korvelimages/")) {
    m.route = Route::DeveloperImage;
  } else if (path.starts_with("/favicon.ico")) {
    m.route = Route::Favicon;
  } else if (path.starts_with("/")) {
    m.route = Route::WebFile;
  }
  return m;
}
