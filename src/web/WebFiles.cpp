/*
 * Serves files from the ".web" folder or the working directory through ContainedFile, and from the
 * built-in asset tables. serveWebFile turns a path into a name and content type, then either reads
 * the file from the working directory or passes it to serveModernAsset. serveModernAsset tries the
 * ".web" folder first and falls back to the modern table. serveClassicFile picks the head by the
 * name's last character, and every reply is written straight to the ReplySink.
 */
#include "web/WebFiles.h"

#include <string>

#include "platform/ContainedFile.h"
#include "web/ReplySink.h"
#include "web/WebAssetTable.h"

namespace {

constexpr std::size_t kModernNameLimit = 127;
constexpr std::size_t kReadPiece = 1024;

struct ExtensionType {
  std::string_view extension;
  const char* type;
};

// The table is searched in order and the first matching suffix wins. No extension here ends with
// another one, so the order does not change the result.
constexpr ExtensionType kContentTypes[] = {
    {".html", "text/html; charset=UTF-8"},
    {".js", "application/javascript; charset=UTF-8"},
    {".less", "text/css; charset=UTF-8"},
    {".css", "text/css"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".ico", "image/x-icon"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
    {".woff", "application/font-woff"},
    {".ttf", "application/octet-stream"},
    {".eot", "application/vnd.ms-fontobject"},
    {".map", "application/x-navimap"},
    {".woff2", "application/font-woff2"},
};

void send(ReplySink& out, std::string_view bytes) { out.sendBytes(bytes.data(), bytes.size()); }

void streamFile(ReplySink& out, Platform::ContainedFile& file) {
  char piece[kReadPiece];
  while (const std::size_t n = file.read(piece, sizeof piece)) out.sendBytes(piece, n);
}

}  // namespace

const char* contentTypeFor(std::string_view name) noexcept {
  for (const auto& row : kContentTypes) {
    // The size test requires at least one character before the extension, so a name that is only
    // ".css" has no type.
    if (name.size() > row.extension.size() && name.ends_with(row.extension)) return row.type;
  }
  return "";
}

void serveModernAsset(ReplySink& out, std::string_view name, const char* contentType, bool webFolder) {
  // The 127-character cut applies to both the folder lookup and the table lookup.
  const std::string cut(name.substr(0, kModernNameLimit));
  if (webFolder) {
    // A name the folder refuses, or a file it lacks, falls through to the table.
    Platform::ContainedFile file(".web", cut.c_str());
    if (file.status() == Platform::ContainedFile::Status::Open) {
      sendHttpHead(out, contentType, true);
      streamFile(out, file);
      return;
    }
  }
  const int index = kModernAssets.find(cut);
  if (index < 0) {
    send(out, kAssetNotFoundReply);
    return;
  }
  sendHttpHead(out, contentType, true);
  send(out, kModernAssets.bytes(index));
}

void serveWebFile(ReplySink& out, std::string_view path, bool webFolder) {
  const bool fileVariant = path.starts_with("/html/");
  // Example: "/html/a.css" names "a.css", "/modern/x.js" names "x.js" and "/about" names "about".
  std::string name(fileVariant ? path.substr(6) : path.starts_with("/modern/") ? path.substr(8) : path.substr(1));
  // A folder address such as "/" or "/modern/docs/" gets index.html appended.
  if (name.empty() || name.back() == '/') name += "index.html";
  const char* type = contentTypeFor(name);
  if (type[0] == '\0') {
    // A name with a dot but an unknown extension is refused, and so is any "/html/" name without a
    // type; "/about" instead serves index.html with the empty type.
    if (fileVariant || name.find('.') != std::string::npos) {
      send(out, kForbiddenReply);
      return;
    }
    name = "index.html";  // an application address: the start page, with the empty type
  }
  if (!fileVariant) {
    serveModernAsset(out, name, type, webFolder);
    return;
  }
  Platform::ContainedFile file(".", name.c_str());
  // Refused and Missing get separate replies, and only an opened file gets a head.
  switch (file.status()) {
    case Platform::ContainedFile::Status::Refused:
      send(out, kForbiddenReply);
      return;
    case Platform::ContainedFile::Status::Missing:
      send(out, kFileNotFoundReply);
      return;
    case Platform::ContainedFile::Status::Open:
      sendHttpHead(out, type, true);
      streamFile(out, file);
      return;
  }
}

bool serveClassicFile(ReplySink& out, std::string_view path) {
  const std::string_view name = path.substr(7);
  if (name.empty()) return false;
  // Only the last character is checked: a name ending in g gets the PNG head, f the GIF head, s
  // the script head and l the HTML head. Any other ending gets no head, and a name missing from
  // the table gets a head with no body.
  switch (name.back()) {
    case 'g': sendHttpHead(out, "image/png", true); break;
    case 'f': sendHttpHead(out, "image/gif", true); break;
    case 's': sendHttpHead(out, "application/javascript; charset=UTF-8", true); break;
    case 'l': sendHttpHead(out, "text/html; charset=UTF-8", true); break;
    default: break;
  }
  const int index = kClassicAssets.find(name);
  if (index >= 0) send(out, kClassicAssets.bytes(index));
  return true;
}

bool serveDeveloperImage(ReplySink& out, std::string_view path) {
  // "/korvelimages/" is 14 characters long, so the bare prefix counts as an empty name.
  if (path.size() <= 14) return false;
  sendHttpHead(out, "image/png", true);
  return true;
}

void writeImagePage(ReplySink& out) {
  sendHttpHead(out, kTypeHtmlUtf8, false);
  out.sendText("<html><body bgcolor=#000000>");
  out.sendText(
      "<table cellpadding=0 cellspacing=0 border=0 width=100% height=100%><tr valign=middle><td align=center><img "
      "src=\"/image/brovanta.png\" width=\"75%\"></td></tr></table>");
  out.sendText("</body></html>");
}
