#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <functional>
#include <thread>

#include "params/names/HelpTextTable.h"
#include "platform/AlignedNew.h"
#include "platform/AutoResetEvent.h"
#include "web/ClassicPageState.h"
#include "web/IpWhitelist.h"
#include "web/PendingConnection.h"
#include "web/RequestContext.h"
#include "web/RequestMutex.h"
#include "web/ScriptBuffer.h"
#include "web/ServerRequestHandler.h"
#include "web/SessionTable.h"
#include "web/WebServerTimings.h"
#include "web/DisplayTables.h"
#include "web/HostNames.h"
#include "web/WorkerSlot.h"

struct ApplicationRoot;
struct WebBinding;
class BlackmanHarris;
class RequestHandler;
namespace TessaLogger {
class Logger;
}

// The built-in web server: a listener thread ("HTTP Server"), kSlotCount
// worker threads ("HTTP Worker", one per WorkerSlot) and the autosave thread
// ("HTTP AutoSave"), all working on this one object. The owner allocates it (`new
// (std::nothrow)`; the block is not cleared beyond member initialisers), calls
// start once, stop once, then frees it. After stop no thread, descriptor or
// event of the server is left.
class HttpServer : public AlignedNew<HttpServer> {
 public:
  // A WebSocket holds its slot for the connection's life: room for twenty
  // application tabs, a remote-control client and the page loads beside them.
  static constexpr int kSlotCount = 32;
  static constexpr int kPendingCapacity = 64;  // the listening socket and 63 connections
  static constexpr int kListenBacklog = 4;
  static constexpr int kColumnCount = 4096;
  static constexpr int kColumnLevels = 4;
  static constexpr int kSpectrumOrder = 11;
  // OldSamples::kMaximumCapacity + 2: the longest history window and the two
  // extra floats of the in-place real FFT.
  static constexpr size_t kWaveSampleCount = (size_t{1} << 21) + 2;

  HttpServer() = default;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Prepares every field the threads read, parses a copy of whiteList (the
  // pointer is not kept) and starts the threads. Port 0: no listener.
  void start(ApplicationRoot* root, int port, const char* whiteList, WebBinding* binding);
  // Sets stopRequested, wakes and joins every thread, closes every descriptor
  // and frees the spectrum and its scratch. The object stays allocated.
  void stop();

  // Before start only: the handler that routes the requests (the server's own
  // not-found handler when none is given). The handler outlives the server.
  void setRequestHandler(RequestHandler* handler) noexcept { requestHandler = handler; }

  int port() const noexcept { return listenPort; }
  // The white-list text parsed last.
  std::string_view whiteList() const noexcept { return whitelist.whitelistCopy; }
  bool isRunning() const noexcept { return running.load(std::memory_order_acquire); }

  // Reports a changed setting to the autosave thread: sets settingsDirty and
  // signals changeEvent. Any thread; a change under any instance number.
  void noteSettingChange() noexcept;

  // The reply writers of slot `slot` (see WebSocketWriter).
  void writeReply(bool isWebSocket, int slot, int socket, const char* text) noexcept;
  void flushReply(bool isWebSocket, int slot, int socket, bool final) noexcept;
  void sendBinaryFrame(bool isWebSocket, int slot, int socket, uint8_t* data, size_t length, bool final,
                       uint16_t prefixWord) noexcept;
  // An error status: on a plain connection the status line, the fixed head and
  // body in three sends; on a WebSocket one binary frame (status word, then
  // body padded to an even length; without the word when a message is open).
  // The reason has at most 48 characters; the body at most 65,534 bytes.
  // Returns the last send's result.
  int sendStatusReply(bool isWebSocket, int slot, int socket, int status, const char* reason,
                      const char* body) noexcept;

  // The session table, under the request mutex.
  int lookupSession(int32_t id) noexcept { return sessions.lookup(id); }
  int32_t allocateSession() noexcept { return sessions.allocate(); }
  int32_t& sessionPress(int guiIndex) noexcept { return sessions.sessionPress[guiIndex]; }

  // The parameters object's logger, or null (no parameters object, or none
  // with a configuration: tests).
  TessaLogger::Logger* logger() const noexcept;

  // --- Fields. The threads read them; later stages of the request handling use them.

  // 1 when a web request changed a setting not yet saved; the owner reads it
  // before stop. Atomic: set by workers, cleared by the autosave thread.
  std::atomic<uint8_t> settingsDirty{0};
  // Auto-reset; signalled on a change and by stop. The autosave thread waits on it.
  AutoResetEvent changeEvent;
  std::atomic<bool> stopRequested{false};
  // Protocol requests that began and that ended their wait for their client's
  // data; the difference is the number waiting now.
  std::atomic<int> dataWaitsBegun{0};
  std::atomic<int> dataWaitsEnded{0};

  ApplicationRoot* root = nullptr;
  WebBinding* binding = nullptr;
  // The classic pages' shared state (selected page, column width, open
  // flags); reset by start, guarded by the request mutex.
  ClassicPageState classicPages;
  // One "/objects.js" script buffer per worker slot.
  ScriptBuffer slotScripts[kSlotCount];
  uint8_t webFolder = 0;    // 1 when ".web" was a directory in the working directory at start
  uint8_t fullRefresh = 0;  // 1 from start on
  HelpTextTable helpTexts;

  RequestMutex requestMutex;
  SessionTable sessions;
  WorkerSlot slots[kSlotCount];

  // Waits of every thread; the program keeps the defaults, tests shorten them
  // before start.
  WebServerTimings timings;
  // Test hooks, set before start: run at the start of every listener cycle and
  // before every autosave save. Null in the program.
  void (*listenerCycleHook)(HttpServer&) = nullptr;
  void (*autosaveHook)(HttpServer&) = nullptr;

  // Display fields of the binary update protocol (under the request mutex).
  uint8_t dotLevels[8][8][4];  // levels 0..3 of the four cells a point between them marks
  alignas(64) float waveSamples[kWaveSampleCount];
  uint8_t* fftScratch = nullptr;       // FftWorkspace::kScratchBlockBytes, 64-byte aligned, lent to spectrum
  BlackmanHarris* spectrum = nullptr;  // order 11 after start; null when it could not be allocated
  int32_t columnMin[kColumnLevels][kColumnCount];
  int32_t columnMax[kColumnLevels][kColumnCount];
  int32_t columnLow[kColumnCount];
  int32_t columnHigh[kColumnCount];
  int32_t displayScroll = 0;
  int32_t displayFirstColumn = 0;

  // Listener state. listenSocket is owned and closed by the listener; others only read it.
  std::atomic<int> listenSocket{-1};
  IpWhitelist whitelist;
  // Read by the listener before its first socket; the workers read them after a hand-off.
  HostNames hostNames;

  // --- The request handling, public for tests and for the stages built on it.

  // Serves connections handed to slot until stopRequested; called by the worker routine.
  void handleConnection(int slot);
  // Reads the head of a slot's connection (at most 32,768 bytes, NUL behind it)
  // and returns the count received.
  int receiveRequestHead(int slot);
  // The 403 refusal page for a client the white list keeps out.
  void sendAccessDenied(int socket, const char* clientIp, int32_t refused) noexcept;
  // The 101 answer when the head carries a usable key; sets isWebSocket.
  void acceptWebSocket(RequestContext& request);
  // Reads one message of a message connection (see WebSocketFrames).
  void readFrame(RequestContext& request);
  // One request pass: cross-site gate, instance prefix, request mutex, route.
  // What the route sends under the mutex is gathered and sent after it.
  void dispatchRequest(RequestContext& request);
  // After a reply the outbox refused: a plain connection gets status 500
  // "REPLY TOO LARGE", a message connection the close frame with status 1009;
  // the connection ends after this cycle.
  void answerRefusedReply(RequestContext& request) noexcept;
  // The request mutex was not obtained in time: logged; a plain connection
  // gets 503 "Server busy", a message is dropped.
  void refuseBusy(RequestContext& request);

  // --- The protocol requests ("/json", "/update"), under the request mutex.

  // The common start of both protocols: the session id after "/json" or
  // "/update" gives guiIndex (-1: the remote-control client 29; otherwise the
  // session's, looked up and aged); an unknown session gets the 409 session
  // page and false. Then, except on a FAKEWEBSOCKET connection, the wait of up
  // to 150 ms for the client's display data, with the request mutex given up
  // meanwhile (not obtained again in time: refuseBusy and false); the GUI
  // state refresh and, for "/update" on a plain connection, its reply head.
  // True: serve the request.
  bool prepareSession(RequestContext& request);
  // A "/json" request after prepareSession: the reply head (plain HTTP), the
  // scanned request text answered parameter by parameter into the slot's
  // writer as one message, then finishProtocolRequest.
  void serveJson(RequestContext& request);
  // The end of every protocol request, after its reply (see the free function
  // of the same name).
  void finishProtocolRequest(RequestContext& request);
  // An "/update" request after prepareSession: the records text (behind the
  // first "/" from the path's eighth character on) served by the binary update
  // protocol into the slot's writer, sent as one message (WebSocket: status
  // word 0, then continuation frames past 131,072 words; plain HTTP and
  // FAKEWEBSOCKET: the words alone), then finishProtocolRequest.
  void serveUpdate(RequestContext& request);
  // The display fields as the renderers see them.
  DisplayTables displayTables() noexcept;

 private:
  // A server thread and the mark it leaves when its routine has returned.
  struct ServerThread {
    std::thread thread;
    std::atomic<bool> ended{false};
    AutoResetEvent endedEvent;
  };
  class ConnectionEnd;
  class ListenerTableEnd;

  bool startServerThread(ServerThread& thread, const char* name, std::function<void()> body);
  void joinServerThread(ServerThread& thread, const char* name);
  void shutDownClientSockets() noexcept;

  void runListener();
  void serveListeningSocket();
  void closeListenerTable() noexcept;
  bool pauseListener(int milliseconds) noexcept;
  void removePending(int index, bool* readable) noexcept;
  int freeSlot() const noexcept;
  bool everySlotHeld() const noexcept;
  bool dropOldestSilent(bool* readable) noexcept;
  void answerBusy(int socket) noexcept;
  void handOver(int slot, const PendingConnection& connection) noexcept;

  void runAutoSave();

  void runWorker(int slot);
  void serveConnection(int slot);
  void endConnection(int slot) noexcept;

  RequestHandler* requestHandler = nullptr;
  ServerRequestHandler ownHandler{*this};
  int listenPort = 0;
  std::atomic<bool> running{false};
  // Workers that reached their first wait, and workers started: the listener
  // hands nothing over before the two agree.
  std::atomic<int> waitingWorkers{0};
  std::atomic<int> startedWorkers{0};
  bool bindWarningLogged = false;
  AutoResetEvent listenerWake;  // set by stop: ends the listener's pauses at once
  PendingConnection pendingConnections[kPendingCapacity];
  int pendingCount = 0;
  ServerThread listenerThread;
  ServerThread autoSaveThread;
  ServerThread workerThreads[kSlotCount];
};
