#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/AutoResetEvent.h"
#include "web/ReplyOutbox.h"
#include "web/WebSocketWriter.h"

class HttpServer;

// The argument a worker thread is started with.
struct WorkerThreadArg {
  HttpServer* server = nullptr;
  int slot = 0;
};

// One of the connection slots of a server and its worker thread. The
// listener hands a connection over by setting busy, clientSocket, refused and
// clientIp and then signalling wakeEvent; the worker reads them after its
// wait, serves the connection, closes the socket and clears busy last.
struct WorkerSlot {
  static constexpr size_t kReceiveBytes = 32896;
  static constexpr int kHeadBytes = 32768;  // a request head is read to this length
  static constexpr int kRequestWordCount = 2048;

  WorkerThreadArg threadArg;
  // Set by the listener at hand-over (release: the slot's fields before it),
  // cleared by the worker after closing the connection (release: the close
  // before the listener may pick the slot again).
  std::atomic<uint8_t> busy{0};
  AutoResetEvent wakeEvent;
  // The connection; -1 when none. Written and closed only under socketLock, so
  // that stop() never shuts down a descriptor number the worker has released.
  int clientSocket = -1;
  std::mutex socketLock;
  int32_t refused = 0;     // 1: the white list refused the client; answered with the 403 page
  char clientIp[16] = {};  // dotted address of the client (at most 15 characters)

  alignas(64) uint8_t receiveBuffer[kReceiveBytes];  // the head, then each message
  // What the client sent behind its request head and came in with it: the
  // first frames of a message connection, read before the socket's bytes.
  uint8_t earlyBytes[kHeadBytes];
  int earlyCount = 0;
  int earlyTaken = 0;
  WebSocketWriter writer;
  int32_t requestWords[kRequestWordCount];  // decoded words of a binary update request
  ReplyOutbox outbox;                       // the reply gathered under the request mutex
  // 1 while the slot serves a WebSocket or FAKEWEBSOCKET connection, which
  // holds it until the client leaves; set by the worker, cleared before busy.
  std::atomic<uint8_t> messageConnection{0};
  bool counted = false;  // the worker has reached its first wait (worker thread only)
};
