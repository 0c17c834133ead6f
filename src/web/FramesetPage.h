#pragma once

class ReplySink;

// The classic frameset "/bv" with its head, for the newly allocated session.
void writeFramesetPage(ReplySink& out, int sessionId);
