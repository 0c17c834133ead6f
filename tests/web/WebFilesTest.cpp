/*
 * Tests how web and classic files are answered, with each reply captured in a StringSink. The
 * tests cover content types by extension, the built-in asset tables against their manifest
 * sources, fixed replies for refused or missing paths, and files served from the working directory
 * and its ".web" folder. WorkingFolder places two secret files one level above a working directory
 * it changes into. The last test uses them to check that no path, link or FIFO leads to their
 * contents.
 */
#include "web/WebFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "web/ReplySink.h"
#include "web/TempFolder.h"
#include "web/WebAssetTable.h"

namespace {

// The head of a cacheable 200 reply. An empty type still leaves the "Content-Type: " line in
// place, as the "/stream" case expects.
std::string cached(const std::string& type) {
  return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nCache-Control: max-age=3600\r\n\r\n";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// webFolder selects the ".web" folder of the working directory instead of the built-in modern
// assets.
std::string web(const std::string& path, bool webFolder = false) {
  StringSink out;
  serveWebFile(out, path, webFolder);
  return out.text;
}

// Also checks that the classic route claimed the path.
std::string classic(const std::string& path) {
  StringSink out;
  EXPECT_TRUE(serveClassicFile(out, path)) << path;
  return out.text;
}

const std::string kForbidden(kForbiddenReply);
const std::string kNoFile(kFileNotFoundReply);
const std::string kNoAsset(kAssetNotFoundReply);

TEST(WebFiles, ContentTypes) {
  const struct {
    const char* name;
    const char* type;
  } kCases[] = {{"a.html", "text/html; charset=UTF-8"},
                {"a.js", "application/javascript; charset=UTF-8"},
                {"a.less", "text/css; charset=UTF-8"},
                {"a.css", "text/css"},
                {"a.png", "image/png"},
                {"a.jpg", "image/jpeg"},
                {"a.jpeg", "image/jpeg"},
                {"a.ico", "image/x-icon"},
                {"a.svg", "image/svg+xml"},
                {"a.json", "application/json"},
                {"a.woff", "application/font-woff"},
                {"a.ttf", "application/octet-stream"},
                {"a.eot", "application/vnd.ms-fontobject"},
                {"a.map", "application/x-navimap"},
                {"a.woff2", "application/font-woff2"},
                {"a.JS", ""},
                {".js", ""},
                {"x", ""}};
  // Matching is case-sensitive and needs a name before the dot: "a.JS", ".js" and "x" give "".
  // ".less" carries a charset while ".css" does not.
  for (const auto& c : kCases) EXPECT_STREQ(contentTypeFor(c.name), c.type) << c.name;
}

// Every classic file is served whole, equal to its manifest sources.
TEST(WebFiles, ClassicTableIsCompleteAndMatchesItsSources) {
  std::ifstream manifest(TESSARYN_WEB_ASSETS_DIR "/web-assets.manifest");
  std::string line;
  int rows = 0;
  while (std::getline(manifest, line)) {
    std::istringstream words(line);
    std::string table, name, source;
    // Only rows whose first word is "classic" count. The rest of each row is the name, then one or
    // more sources joined with a newline. An "npm:" prefix points into the npm folder.
    if (!(words >> table) || table != "classic") continue;
    words >> name;
    std::string expected;
    for (bool first = true; words >> source; first = false) {
      if (!first) expected += '\n';
      expected += source.rfind("npm:", 0) == 0 ? readFile(TESSARYN_WEB_NPM_DIR "/" + source.substr(4))
                                               : readFile(TESSARYN_WEB_ASSETS_DIR "/" + source);
    }
    // Table order must equal manifest order, so the nth classic row is entry n.
    ASSERT_EQ(kClassicAssets.find(name), rows) << name;
    EXPECT_EQ(kClassicAssets.bytes(rows), expected) << name;
    ++rows;
  }
  EXPECT_EQ(rows, 40);
  EXPECT_EQ(kClassicAssets.fileCount, 40u);
}

TEST(WebFiles, ClassicFilesByLastLetter) {
  const std::string gif = readFile(TESSARYN_WEB_ASSETS_DIR "/classic/web__s.gif");
  EXPECT_EQ(classic("/image/web__s.gif"), cached("image/gif") + gif);
  EXPECT_EQ(classic("/files/main.js"),
            cached("application/javascript; charset=UTF-8") + readFile(TESSARYN_WEB_ASSETS_DIR "/classic/main.js"));
  // Through the classic route, favicon.ico comes back as the raw file bytes with no HTTP head.
  EXPECT_EQ(classic("/files/favicon.ico"), readFile(TESSARYN_WEB_ASSETS_DIR "/classic/favicon.ico"));
  const std::string about = classic("/files/AboutTessarynEncoder.html");
  EXPECT_EQ(about, classic("/image/AboutTessarynEncoder.html"));
  EXPECT_EQ(about.rfind(cached("text/html; charset=UTF-8"), 0), 0u);
  EXPECT_EQ(classic("/image/jquery-1.8.3.min.js")
                .find("/*!\n * jQuery JavaScript Library v1.8.3\n"),
            cached("application/javascript; charset=UTF-8").size());
  // An unknown png under /image/ gets the head and an empty body. A path ending in "/" with no
  // name is refused with false. The developer image route answers x.png with the head alone.
  EXPECT_EQ(classic("/image/none.png"), cached("image/png"));
  StringSink out;
  EXPECT_FALSE(serveClassicFile(out, "/image/"));
  EXPECT_FALSE(serveDeveloperImage(out, "/korvelimages/"));
  EXPECT_TRUE(serveDeveloperImage(out, "/korvelimages/x.png"));
  EXPECT_EQ(out.text, cached("image/png"));
}

TEST(WebFiles, ModernTableAndItsNpmFiles) {
  const std::string woff2 =
      readFile(TESSARYN_WEB_NPM_DIR "/@fortawesome/fontawesome-free/webfonts/fa-solid-900.woff2");
  ASSERT_FALSE(woff2.empty());
  EXPECT_EQ(web("/fonts/fa-solid-900.woff2"), cached("application/font-woff2") + woff2);
  // The same font is served with or without the "/modern" prefix.
  EXPECT_EQ(web("/modern/fonts/fa-solid-900.woff2"), cached("application/font-woff2") + woff2);
  // The /js/encoding.js asset is two npm files joined by one newline.
  EXPECT_EQ(web("/js/encoding.js"), cached("application/javascript; charset=UTF-8") +
                                        readFile(TESSARYN_WEB_NPM_DIR "/text-encoding/lib/encoding-indexes.js") +
                                        "\n" + readFile(TESSARYN_WEB_NPM_DIR "/text-encoding/lib/encoding.js"));
}

TEST(WebFiles, FixedRepliesOfTheWebFileRoute) {
  for (const char* path : {"/modern/a.b", "/x.JS", "/.js", "/foo.bar/baz", "/modern/css/styles.css?v=2",
                           "/html/x.txt"}) {
    // Each of these is refused outright: an unknown or upper-case extension, an extension-only
    // name, a dot in a directory name, a query string, or a .txt under /html/.
    EXPECT_EQ(web(path), kForbidden) << path;
  }
  EXPECT_EQ(web("/html/missing.png"), kNoFile);
  // Upper-case "/HTML" is not the html route. It falls through to the asset lookup, as "/bv/"
  // does.
  EXPECT_EQ(web("/HTML/x.png"), kNoAsset);
  EXPECT_EQ(web("/bv/"), kNoAsset);
  // Addresses without extension are the application's start page.
  const std::string index = readFile(TESSARYN_WEB_ASSETS_DIR "/modern/index.html");
  ASSERT_EQ(index.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(web("/"), cached("text/html; charset=UTF-8") + index);
  for (const char* path : {"/modern/", "/stream", "/logs"}) {
    const std::string reply = web(path);
    // For these, only the status line and the body are checked, not the exact head.
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << path;
    EXPECT_TRUE(reply.ends_with("\r\n\r\n" + index)) << path;
  }
  StringSink page;
  writeImagePage(page);
  EXPECT_EQ(page.text,
            "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
            "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n<html><body bgcolor=#000000><table "
            "cellpadding=0 cellspacing=0 border=0 width=100% height=100%><tr valign=middle><td align=center><img "
            "src=\"/image/brovanta.png\" width=\"75%\"></td></tr></table></body></html>");
}

// The working directory and ".web" are per process: each case runs in its own.
struct WorkingFolder : ::testing::Test {
  void SetUp() override {
    outside.file("secret.html", "MARKER-5521");
    outside.file("secret.css", "MARKER-5521");
    cwd = outside.path + "/work";
    // Each file's content is its own path, so a reply shows which file was served.
    for (const char* f : {"Korvel/white.html", "index.html", "sub/index.html", ".web/index.html", ".web/css/x.css"}) {
      outside.file(std::string("work/") + f, std::string("<html>") + f + "</html>");
    }
    ASSERT_EQ(chdir(cwd.c_str()), 0);
  }
  TempFolder outside;
  std::string cwd;
};

TEST_F(WorkingFolder, HtmlAndWebFolderFiles) {
  const std::string utf8 = cached("text/html; charset=UTF-8");
  EXPECT_EQ(web("/", true), utf8 + "<html>.web/index.html</html>");
  EXPECT_EQ(web("/stream", true), cached("") + "<html>.web/index.html</html>");
  EXPECT_EQ(web("/css/x.css", true), cached("text/css") + "<html>.web/css/x.css</html>");
  EXPECT_EQ(web("/html/Korvel/white.html"), utf8 + "<html>Korvel/white.html</html>");
  EXPECT_EQ(web("/html/"), utf8 + "<html>index.html</html>");
  EXPECT_EQ(web("/html/sub/"), utf8 + "<html>sub/index.html</html>");
  // With webFolder false the same "/" is the built-in page, not the working directory's.
  EXPECT_EQ(web("/", false), utf8 + readFile(TESSARYN_WEB_ASSETS_DIR "/modern/index.html"));
  // A name of 200 characters is looked up by its first 127.
  const std::string name = std::string(123, 'a') + ".css";
  outside.file("work/.web/" + name, "cut");
  StringSink out;
  // 123 + 4 + 73 = 200 characters. Only the first 127, exactly the ".css" name written above, are
  // used for the lookup, and the type is passed in rather than taken from the name.
  serveModernAsset(out, name + std::string(73, 'z'), "text/css", true);
  EXPECT_EQ(out.text, cached("text/css") + "cut");
}

TEST_F(WorkingFolder, NoPathLeavesItsFolder) {
  // link.html in the working directory and .web/link.css both resolve to the secret files above
  // it.
  ASSERT_EQ(symlink("../secret.html", "link.html"), 0);
  ASSERT_EQ(symlink("../../secret.css", ".web/link.css"), 0);
  ASSERT_EQ(mkfifo("fifo.html", 0600), 0);
  const struct {
    std::string path;
    const std::string& reply;
  } kCases[] = {
      {"/html/../secret.html", kForbidden},
      {"/html/Korvel/../../secret.html", kForbidden},
      {"/html//" + outside.path + "/secret.html", kForbidden},
      {"/html/" + outside.path + "/secret.html", kForbidden},
      {"/html/..\\secret.html", kForbidden},
      {"/html/C:/secret.html", kForbidden},
      {"/html/link.html", kForbidden},
      {"/html/%2e%2e/secret.html", kNoFile},
      {"/html/..%2fsecret.html", kNoFile},
      {"/html/fifo.html", kNoFile},
      {"/../secret.css", kNoAsset},
      {"/..%2fsecret.css", kNoAsset},
      {"/link.css", kNoAsset},
  };
  for (const auto& c : kCases) EXPECT_EQ(web(c.path, true), c.reply) << c.path;
}

}  // namespace
