#pragma once

#include <cstddef>

class CommonBase;
class HttpServer;
class ParameterModel;
class ReplyOutbox;
class RequestMutexGuard;

enum class RequestMethod { Get, Post };

// The state of the connection a worker slot serves, shared by every stage of
// the request handling. path, messageReady and instanceIndex are set anew for
// every message of a message connection; guiIndex and valueChanged by the
// protocol routes for each of their requests.
struct RequestContext {
  HttpServer* server = nullptr;
  int slot = 0;     // index of the WorkerSlot, 0 .. HttpServer::kSlotCount - 1
  int socket = -1;  // the slot's client socket; every reply goes here
  RequestMethod method = RequestMethod::Get;
  // NUL-terminated inside the slot's receiveBuffer. The pass advances it past
  // an "/instance" prefix before routing. Compared byte by byte, not decoded.
  char* path = nullptr;
  // The head from the character that ended the request-line path to the end
  // of the received bytes; only valid until the path is terminated.
  char* headerText = nullptr;
  int instanceIndex = 0;  // from "/instance" + N: N - 1 when N >= 1, else 0; selects nothing
  bool isWebSocket = false;          // the 101 handshake answer was sent; replies are framed
  bool isFakeWebSocket = false;      // the path began with "FAKEWEBSOCKET": 14-byte frames
  bool isMessageConnection = false;  // either of the two: a loop of messages, no HTTP heads
  bool messageReady = false;         // this cycle carried a complete text or binary message
  bool closeAfterMessage = false;    // the message connection ends after this cycle
  int guiIndex = 0;                  // the session's GuiIndex of a protocol request
  bool valueChanged = false;         // the request stored a new parameter value
  // Set for the route: the binding's model and parameters, both non-null.
  ParameterModel* model = nullptr;
  CommonBase* parameters = nullptr;
  // The head is cross-site (foreign Origin or Sec-Fetch-Site "cross-site").
  // Decided once per connection; messages of an accepted WebSocket inherit it.
  bool crossSite = false;
  // The request mutex held for the route; null outside a route.
  RequestMutexGuard* requestLock = nullptr;
  // Gathers what the route sends while it holds the request mutex; null when
  // nothing is gathered (outside a route, or after the release).
  ReplyOutbox* outbox = nullptr;
  // The gathered reply passed ReplyOutbox::kLimit and was not sent.
  bool replyRefused = false;

  // A route that no longer touches shared state (the model, the session
  // table, the display fields) may let other passes go on while it sends. The
  // pass does not release the mutex a second time; the binding's use count
  // stays raised until the pass ends. What was gathered so far is sent after
  // the release; a failed send or a refused reply ends a message connection
  // after this cycle.
  void releaseRequestMutex() noexcept;
};
