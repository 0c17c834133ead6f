/*
 * Checks that matchRoute maps request paths to routes and reads the page, frame width and session
 * numbers they carry. It also checks that leadingNumber parses a signed leading integer, clamped
 * to the int range.
 */
#include "web/RouteTable.h"

#include <gtest/gtest.h>

namespace {

TEST(RouteTable, RowsAndNumbers) {
  const struct {
    const char* path;
    Route route;
    bool setsPage;
    int pageId, frameWidth, sessionId;
  } kCases[] = {
      {"/websocket", Route::WebSocketRefusal, false, 0, 0, 0},
      {"/websocket/", Route::WebFile, false, 0, 0, 0},
      {"/log", Route::LogRedirect, false, 0, 0, 0},
      {"/log/", Route::LogList, false, 0, 0, 0},
      {"/log/x.log", Route::LogFile, false, 0, 0, 0},
      {"/logs", Route::WebFile, false, 0, 0, 0},
      {"/bv", Route::Frameset, false, 0, 0, 0},
      {"/bv/", Route::WebFile, false, 0, 0, 0},
      {"/objects.js", Route::ObjectsJs, false, 0, 0, 0},
      {"/objects.json", Route::ObjectsJs, false, 0, 0, 0},
      {"/objects.jsX", Route::ObjectsJs, false, 0, 0, 0},
      {"/objects.js?x", Route::ObjectsJs, false, 0, 0, 0},
      {"/objects.js?77", Route::ObjectsJs, false, 0, 0, 77},
      {"/objects.js?-1", Route::ObjectsJs, false, 0, 0, -1},
      {"/update-1/1,0,0,0,1/", Route::Update, false, 0, 0, 0},
      {"/json-1/", Route::Json, false, 0, 0, 0},
      {"/right/5,200?9", Route::Right, true, 5, 200, 9},
      {"/right/", Route::Right, false, 0, 0, 0},
      {"/left/?12", Route::Left, true, 10178, 0, 12},
      {"/left/0?3", Route::Left, true, 10178, 0, 3},
      {"/left/abc?3", Route::Left, true, 10178, 0, 3},
      {"/left/11030?4", Route::Left, true, 11030, 0, 4},
      {"/left/", Route::Left, false, 0, 0, 0},
      {"/empty/anything", Route::Empty, false, 0, 0, 0},
      {"/image/a.png", Route::ClassicFile, false, 0, 0, 0},
      {"/files/", Route::ClassicFile, false, 0, 0, 0},
      {"/korvelimages/x.png", Route::DeveloperImage, false, 0, 0, 0},
      {"/favicon.ico", Route::Favicon, false, 0, 0, 0},
      {"/", Route::WebFile, false, 0, 0, 0},
      {"x", Route::NotFound, false, 0, 0, 0},
      {"", Route::NotFound, false, 0, 0, 0},
  };
  // An exact path and its trailing-slash form go to different routes. /objects.js matches any
  // continuation and takes a session only from digits after ?, else 0. /left/ with a ? sets page
  // 10178 when its number is missing, zero or not numeric; without ?, no page is set.
  for (const auto& c : kCases) {
    const RouteMatch m = matchRoute(c.path);
    EXPECT_EQ(m.route, c.route) << c.path;
    EXPECT_EQ(m.setsPage, c.setsPage) << c.path;
    if (c.setsPage) {
      EXPECT_EQ(m.pageId, c.pageId) << c.path;
    }
    EXPECT_EQ(m.frameWidth, c.frameWidth) << c.path;
    EXPECT_EQ(m.sessionId, c.sessionId) << c.path;
  }
  // The log route keeps everything after /log/ as its tail, spaces and ? included.
  EXPECT_EQ(matchRoute("/log/a b?c").tail, "a b?c");
}

TEST(RouteTable, LeadingNumber) {
  // Leading spaces and a sign are accepted, parsing stops at the first non-digit, text without
  // digits gives 0, and values past the int limits clamp to them.
  EXPECT_EQ(leadingNumber("  -12x"), -12);
  EXPECT_EQ(leadingNumber("+7"), 7);
  EXPECT_EQ(leadingNumber("abc"), 0);
  EXPECT_EQ(leadingNumber("99999999999"), 2147483647);
  EXPECT_EQ(leadingNumber("-99999999999"), -2147483647 - 1);
}

}  // namespace
