/*
 * Maps a request path to a route row by testing the rows in a fixed order, the exact paths before
 * the prefixes that would also take them. Rows that carry numbers read them with leadingNumber,
 * either at a fixed offset or after the first '?' or ','.
 */
#include "web/RouteTable.h"

#include <climits>

#include "web/ClassicPageState.h"

namespace {

// The leading number of the text after the first occurrence of c; 0 when c
// does not occur.
int numberAfter(std::string_view path, char c) noexcept {
  const std::size_t at = path.find(c);
  // substr(at + 1) is valid even when c is the last character; the empty rest gives 0.
  return at == std::string_view::npos ? 0 : leadingNumber(path.substr(at + 1));
}

int pageNumber(std::string_view rest) noexcept {
  const int n = leadingNumber(rest);
  // A missing number or 0 selects the root page: "/left/abc" and "/left/0" both give kRootPageId.
  return n == 0 ? ClassicPageState::kRootPageId : n;
}

}  // namespace

int leadingNumber(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capped at INT_MAX + 1, so long digit runs cannot overflow and "-2147483648" still yields
    // INT_MIN; the positive side is capped to INT_MAX below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

RouteMatch matchRoute(std::string_view path) noexcept {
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
    // "/objects.js?42" gives 42; "/objects.js" alone, or with any other 12th character, gives 0.
    m.sessionId = path.size() > 11 && path[11] == '?' ? leadingNumber(path.substr(12)) : 0;
  } else if (path.starts_with("/update")) {
    m.route = Route::Update;
  } else if (path.starts_with("/json")) {
    m.route = Route::Json;
  } else if (path.starts_with("/left/")) {
    m.route = Route::Left;
    if (path.size() > 6) {
      m.setsPage = true;
      m.pageId = pageNumber(path.substr(6));
      m.sessionId = numberAfter(path, '?');
    }
  } else if (path.starts_with("/empty/")) {
    m.route = Route::Empty;
  } else if (path.starts_with("/right/")) {
    m.route = Route::Right;
    if (path.size() > 7) {
      m.setsPage = true;
      m.pageId = pageNumber(path.substr(7));
      // "/right/5,800?3" gives page 5, width 800 and session 3; ',' and '?' are searched for in
      // the whole path.
      m.frameWidth = numberAfter(path, ',');
      m.sessionId = numberAfter(path, '?');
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
