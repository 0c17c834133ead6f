#pragma once

// Every wait of the web server in one record. The program always runs with the
// defaults; tests shorten them to keep their runs short.
struct WebServerTimings {
  int listenerPollMs = 250;        // the listener's poll time-out per cycle
  int noRoomPauseMs = 100;         // pause after a cycle that found no slot or table entry
  int retryStepMs = 100;           // one step of the pause before a new listening attempt
  int retrySteps = 600;            // steps of that pause (60 s)
  int requestMutexMs = 2000;       // longest wait of a request pass for the request mutex
  int guiDataWaitMs = 150;         // a plain protocol request's wait for its client's new data
  int autosaveQuietMs = 30000;     // quiet period after the last change before the autosave writes
  int readTimeoutMs = 20000;       // a request head complete within this time of the hand-off
  int silentConnectionMs = 20000;  // a connection silent in the listener's table is closed then
  int sendTimeoutMs = 20000;       // SO_SNDTIMEO of every client socket
  int frameTimeoutMs = 20000;      // a started WebSocket frame complete within this time
  int messageIdleMs = 60000;       // a message connection that starts no frame within this time is closed
  int lingerMs = 1000;             // graceful close: longest read-away of what the client still sends
  int threadJoinWarnMs = 1000;     // a thread not ended by then is logged at warning and waited for
};
