#pragma once

#include <string_view>

class ReplySink;

// The file routes of the web server. Each writes a whole plain HTTP reply
// (never framed, also inside a WebSocket message) through out. Paths are taken
// as the request carries them: no percent-decoding, a query is part of the name.

// Content type of a file name by its extension (case-sensitive, at least one
// character before the "."); the empty text for any other name.
const char* contentTypeFor(std::string_view name) noexcept;

// "/html/<name>" from the working directory, "/modern/<name>" and every other
// "/<name>" from the modern table (or the ".web" folder when webFolder is set,
// as HttpServer::start found it). path begins with "/".
void serveWebFile(ReplySink& out, std::string_view path, bool webFolder);

// One file of the modern table (or ".web") as a complete reply, or the
// "binary!" 404 text. name is cut to its first 127 characters.
void serveModernAsset(ReplySink& out, std::string_view name, const char* contentType, bool webFolder);

// "/image/<name>" and "/files/<name>": the head chosen by the last character,
// then the classic file's bytes (nothing for an unknown name). False, with
// nothing sent, when the name is empty: the caller sends the not-found page.
bool serveClassicFile(ReplySink& out, std::string_view path);

// "/korvelimages/<name>": the "image/png" head alone; no file is read on this
// platform. False, nothing sent, for an empty name (not-found page).
bool serveDeveloperImage(ReplySink& out, std::string_view path);

// "/empty/": the word mark centred on black.
void writeImagePage(ReplySink& out);

inline constexpr std::string_view kForbiddenReply =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nNo access to this URL!";
inline constexpr std::string_view kFileNotFoundReply =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nRequested file not found inside Korvel "
    "Tessaryn Rarerud subdirectory!";
inline constexpr std::string_view kAssetNotFoundReply =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nRequested file not found inside Korvel "
    "Tessaryn Rarerud binary!";
