#pragma once

struct ClassicContext;

// The classic left frame (the caller sends the head): the tree menu from the
// root page down to the selected page, at most 32 lines where outer levels
// allow, for the session's client. The root line alone when the selected page
// lies outside the root's tree; no entries for an unknown session.
void writeClassicIndexPage(ClassicContext& c, int sessionId);
