#pragma once

#include <string_view>

// The web server's URL space: which row of the route table answers a path,
// with the numbers the row reads from it. Paths are compared as they stand:
// case-sensitive, not decoded, any query still attached. The first row whose
// test holds is taken.
enum class Route {
  WebSocketRefusal,  // exact "/websocket" without a handshake
  LogRedirect,       // exact "/log"
  LogList,           // exact "/log/"
  LogFile,           // "/log/<name>"
  Frameset,          // exact "/bv"
  ObjectsJs,         // "/objects.js..."
  Update,            // "/update..."
  Json,              // "/json..."
  Left,              // "/left/..."
  Empty,             // "/empty/..."
  Right,             // "/right/..."
  ClassicFile,       // "/image/..." or "/files/..."
  DeveloperImage,    // "/korvelimages/..."
  Favicon,           // "/favicon.ico...": not found
  WebFile,           // every other path beginning with "/"
  NotFound,          // anything else
};

struct RouteMatch {
  Route route = Route::NotFound;
  // "/left/" and "/right/": set when the path names a page (then pageId holds
  // it, 10178 for 0); clear for the bare prefix, which keeps the page.
  bool setsPage = false;
  int pageId = 0;
  int frameWidth = 0;  // "/right/": the number after ","
  int sessionId = 0;   // "/objects.js", "/left/", "/right/": the number after "?"
  std::string_view tail;  // "/log/": the file name after the prefix
};

RouteMatch matchRoute(std::string_view path) noexcept;

// The leading number of text: leading white space skipped, an optional sign,
// then the decimal digits up to the first other character, saturated to 32
// bits; 0 without a digit.
int leadingNumber(std::string_view text) noexcept;
