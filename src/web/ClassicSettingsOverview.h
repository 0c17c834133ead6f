#pragma once

struct ClassicContext;

// The refusal of a page or script for a session the table does not hold.
inline constexpr const char* kSessionRefusal =
    "HTTP/1.0 409 SERVER ERROR\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: "
    "*\r\n\r\nSession is no longer active";

// Resolves the session of a classic settings page or script before any head
// is sent: 0 allocates a new session; -1, a negative id and an id the table
// does not hold are refused (false). On success sessionId holds the id and
// guiIndex its GuiIndex.
bool resolveClassicSession(ClassicContext& c, int& sessionId, int& guiIndex);

// The classic right frame for a resolved session (the caller has sent the
// head): head with style sheet and scripts, then the selected page's entries
// in column blocks and collapsible separators, laid out for a frame of
// frameWidth pixels (0: unknown).
void writeClassicSettingsOverview(ClassicContext& c, int frameWidth, int sessionId, int guiIndex);

void closeSeparatorContainer(ClassicContext& c);
void closeColumn(ClassicContext& c);
