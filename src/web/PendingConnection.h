#pragma once

#include <cstdint>

// One socket the listener watches: entry 0 of its table is the listening
// socket, the others accepted connections not yet handed to a slot, each with
// the white-list verdict taken at its accept.
struct PendingConnection {
  int socket = -1;
  uint8_t admitted = 0;    // 1 admitted, 0 refused (unused for the listening socket)
  int64_t acceptedMs = 0;  // monotonic time of the accept: a silent connection is closed in time
  char clientIp[16] = {};  // dotted address text, for the refusal page
};
