/*
 * Runs the embedded web server. A listener thread accepts connections into a small pending table
 * and hands each one that sends data, or is refused, to a free worker slot. Each worker serves one
 * connection at a time, either a plain request or a message connection of many frames, and routes
 * every request under the request mutex. An autosave thread writes the settings file once changes
 * are followed by a quiet period. start sets every shared field before any thread starts; stop
 * wakes and joins the listener, the autosave thread and then the workers, in that order, before
 * freeing the spectrum block.
 */
#include "web/HttpServer.h"

#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/ApplicationRoot.h"
#include "audio/BlackmanHarris.h"
#include "audio/OldSamples.h"
#include "logging/Logger.h"
#include "params/ParameterModel.h"
#include "platform/Clock.h"
#include "platform/ErrorText.h"
#include "platform/FileStatus.h"
#include "platform/RealFft.h"
#include "platform/SocketChannel.h"
#include "platform/TcpSocket.h"
#include "platform/Thread.h"
#include "platform/ThreadRandom.h"
#include "settings/CommonBase.h"
#include "settings/ConfigPaths.h"
#include "settings/TessarynInstanceConfig.h"
#include "web/EarlyBytesChannel.h"
#include "web/ExceptionGuard.h"
#include "web/RequestHead.h"
#include "web/ResponseHeads.h"
#include "web/WebBinding.h"
#include "web/WebSocketFrames.h"

// The sample work buffer holds the longest window plus two floats, the same two extra that
// DisplayTableStore allocates.
static_assert(HttpServer::kWaveSampleCount == static_cast<size_t>(OldSamples::kMaximumCapacity) + 2);

namespace {

constexpr int kThreadPriorityLowest = -2;
constexpr char kListenerName[] = "HTTP Server";
constexpr char kAutoSaveName[] = "HTTP AutoSave";
constexpr char kWorkerName[] = "HTTP Worker";
constexpr size_t kLingerBytes = 64 * 1024;
constexpr std::align_val_t kScratchAlignment{64};

// The spectrum block's transform, bound to the program's real-FFT set-ups.
void forwardThroughSetups(int32_t order, float* inPlace, void*) noexcept {
  // An order with no set-up leaves the buffer untransformed.
  const RealFftSetup* setup = RealFft::setup(order);
  if (setup != nullptr) setup->forward(inPlace);
}

// Raises the binding's use count for as long as it lives.
class UseCountHold {
 public:
  // A null binding makes the hold do nothing.
  explicit UseCountHold(WebBinding* binding) noexcept : binding(binding) {
    if (binding != nullptr) binding->useCount.fetch_add(1, std::memory_order_acq_rel);
  }
  ~UseCountHold() {
    if (binding != nullptr) binding->useCount.fetch_sub(1, std::memory_order_acq_rel);
  }
  UseCountHold(const UseCountHold&) = delete;
  UseCountHold& operator=(const UseCountHold&) = delete;

 private:
  WebBinding* binding;
};

}  // namespace

// Closes the slot's connection when the serving of it ends, also by an exception.
class HttpServer::ConnectionEnd {
 public:
  ConnectionEnd(HttpServer& server, int slot) noexcept : server(server), slot(slot) {}
  // Runs on normal return and on unwinding, so a worker whose serving throws still closes its
  // socket and frees its slot.
  ~ConnectionEnd() { server.endConnection(slot); }
  ConnectionEnd(const ConnectionEnd&) = delete;
  ConnectionEnd& operator=(const ConnectionEnd&) = delete;

 private:
  HttpServer& server;
  int slot;
};

// Closes the listener's sockets when it leaves its serving, also by an exception.
class HttpServer::ListenerTableEnd {
 public:
  explicit ListenerTableEnd(HttpServer& server) noexcept : server(server) {}
  ~ListenerTableEnd() { server.closeListenerTable(); }
  ListenerTableEnd(const ListenerTableEnd&) = delete;
  ListenerTableEnd& operator=(const ListenerTableEnd&) = delete;

 private:
  HttpServer& server;
};

// --- Start and stop

void HttpServer::start(ApplicationRoot* root_, int port, const char* whiteList, WebBinding* binding_) {
  helpTexts.fill();
  classicPages = ClassicPageState{};
  root = root_;
  webFolder = Platform::isDirectory(".web") ? 1 : 0;
  binding = binding_;
  if (binding != nullptr && root != nullptr) {
    binding->model = root->model;
    binding->parameters = root->parameters;
    binding->reserved = 0;
  }
  sessions.clear();
  // A null list is parsed as an empty one.
  whitelist.parse(whiteList != nullptr ? whiteList : "");
  stopRequested.store(false, std::memory_order_relaxed);
  // Masked to 16 bits: 65616 becomes 80. Port 0 makes the listener return at once without opening
  // a socket.
  listenPort = port & 0xFFFF;
  listenSocket.store(-1, std::memory_order_relaxed);
  settingsDirty.store(0, std::memory_order_relaxed);
  for (int i = 0; i < kSlotCount; ++i) {
    WorkerSlot& slot = slots[i];
    slot.threadArg = WorkerThreadArg{this, i};
    slot.busy.store(0, std::memory_order_relaxed);
    slot.clientSocket = -1;
    slot.refused = 0;
    slot.clientIp[0] = '\0';
    slot.writer.reset();
  }
  displayScroll = 0;
  displayFirstColumn = 0;

  // Allocated without throwing; when this fails, no spectrum block is built here.
  fftScratch = static_cast<uint8_t*>(::operator new(FftWorkspace::kScratchBlockBytes, kScratchAlignment, std::nothrow));
  if (fftScratch != nullptr) {
    std::memset(fftScratch, 0, FftWorkspace::kScratchBlockBytes);
    FftWorkspace workspace;
    workspace.scratchBlock = fftScratch;
    workspace.forward = forwardThroughSetups;
    try {
      // new (std::nothrow) still lets the constructor throw; a bad_alloc from inside it is caught
      // and leaves spectrum null.
      spectrum = new (std::nothrow) BlackmanHarris(workspace);
      if (spectrum != nullptr) spectrum->setFftOrder(kSpectrumOrder);
    } catch (const std::bad_alloc&) {
      spectrum = nullptr;
    }
  }
  ::fillDotLevels(dotLevels);
  // 9999 and 0 are the same empty values as DisplayTables::kEmptyMin and kEmptyMax, set for every
  // level including 0.
  for (int c = 0; c < kColumnCount; ++c) {
    for (int level = 0; level < kColumnLevels; ++level) {
      columnMin[level][c] = 9999;
      columnMax[level][c] = 0;
    }
    columnLow[c] = 9999;
    columnHigh[c] = 0;
  }
  fullRefresh = 1;
  // A handler set before start is kept; otherwise the server's own handler routes requests.
  if (requestHandler == nullptr) requestHandler = &ownHandler;
  installWebFaultHandlers();

  // Workers first: the listener hands nothing over before every worker waits.
  waitingWorkers.store(0, std::memory_order_relaxed);
  int started = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    // Only threads that started are counted. freeSlot compares this count with the workers already
    // waiting, so no handover happens until every started worker has reached its wait.
    if (startServerThread(workerThreads[i], kWorkerName, [this, i] { runWorker(i); })) ++started;
  }
  startedWorkers.store(started, std::memory_order_release);
  startServerThread(autoSaveThread, kAutoSaveName, [this] {
    GuardedThreadScope scope(kAutoSaveName);
    runGuarded(kAutoSaveName, [this] { runAutoSave(); });
  });
  startServerThread(listenerThread, kListenerName, [this] {
    GuardedThreadScope scope(kListenerName);
    runGuarded(kListenerName, [this] { runListener(); });
  });
  running.store(true, std::memory_order_release);
}

bool HttpServer::startServerThread(ServerThread& thread, const char* name, std::function<void()> body) {
  thread.ended.store(false, std::memory_order_relaxed);
  try {
    // The thread flags its end and sets endedEvent after body returns, which lets joinServerThread
    // wait with a timeout before the blocking join. body is moved into the closure, while thread
    // is captured by reference and must outlive the thread.
    thread.thread = Platform::startThread(name, kThreadPriorityLowest, 0, [&thread, body = std::move(body)] {
      body();
      thread.ended.store(true, std::memory_order_release);
      thread.endedEvent.set();
    });
    return true;
  } catch (const std::exception& error) {
    if (TessaLogger::Logger* log = logger()) {
      log->log(TessaLogger::kError, "Web server cannot start its thread {}: {}", name, error.what());
    }
    return false;
  }
}

void HttpServer::joinServerThread(ServerThread& thread, const char* name) {
  if (!thread.thread.joinable()) return;
  // The timed wait only decides whether to log; the join below still blocks until the thread has
  // ended, however long that takes.
  if (!thread.ended.load(std::memory_order_acquire) && !thread.endedEvent.waitFor(timings.threadJoinWarnMs)) {
    if (TessaLogger::Logger* log = logger()) {
      log->log(TessaLogger::kWarning, "Web server thread {} has not ended after {} ms; waiting for it", name,
               timings.threadJoinWarnMs);
    }
  }
  thread.thread.join();
}

// Shutting the socket down, rather than closing it, wakes a worker blocked in receive or send
// while that worker still owns the descriptor. The lock keeps this from racing endConnection,
// which closes the socket under the same lock.
void HttpServer::shutDownClientSockets() noexcept {
  for (WorkerSlot& slot : slots) {
    std::lock_guard lock(slot.socketLock);
    if (slot.clientSocket >= 0) Platform::shutdownSocket(slot.clientSocket);
  }
}

void HttpServer::stop() {
  if (!running.load(std::memory_order_acquire)) return;
  // The flag comes first, so every thread woken below sees it. Then each blocking wait is broken
  // in turn: the listener's pause, the workers' sockets, the autosave wait and the workers' wake
  // events.
  stopRequested.store(true, std::memory_order_release);
  listenerWake.set();
  shutDownClientSockets();
  joinServerThread(listenerThread, kListenerName);
  // The listener has ended: no connection is handed over any more.
  shutDownClientSockets();
  changeEvent.set();
  joinServerThread(autoSaveThread, kAutoSaveName);
  // Each worker waiting for a handover wakes, sees the stop and returns.
  for (WorkerSlot& slot : slots) slot.wakeEvent.set();
  for (ServerThread& worker : workerThreads) joinServerThread(worker, kWorkerName);
  // A connection the listener handed over while the stop began can have reached a slot
  // whose worker had already seen the stop and ended; with every thread joined, only
  // this thread touches the slots.
  for (WorkerSlot& slot : slots) {
    std::lock_guard lock(slot.socketLock);
    if (slot.clientSocket >= 0) Platform::closeSocket(slot.clientSocket);
    slot.clientSocket = -1;
    slot.busy.store(0, std::memory_order_release);
  }

  // Freed only after every thread has been joined, so no thread still holds them.
  delete spectrum;
  spectrum = nullptr;
  ::operator delete(fftScratch, kScratchAlignment, std::nothrow);
  fftScratch = nullptr;
  running.store(false, std::memory_order_release);
}

// --- Shared services

void HttpServer::noteSettingChange() noexcept {
  // The autosave thread saves once no further signal arrives within its quiet period.
  settingsDirty.store(1, std::memory_order_release);
  changeEvent.set();
}

void HttpServer::writeReply(bool isWebSocket, int slot, int socket, const char* text) noexcept {
  slots[slot].writer.writeReply(isWebSocket, socket, text);
}

void HttpServer::flushReply(bool isWebSocket, int slot, int socket, bool final) noexcept {
  slots[slot].writer.flushReply(isWebSocket, socket, final);
}

void HttpServer::sendBinaryFrame(bool isWebSocket, int slot, int socket, uint8_t* data, size_t length, bool final,
                                 uint16_t prefixWord) noexcept {
  slots[slot].writer.sendBinaryFrame(isWebSocket, socket, data, length, final, prefixWord);
}

// For HTTP, sends a status line, the fixed status head and the body as plain text. For a message
// connection, sends one final frame carrying the body's text, preceded by the two-byte status when
// no message is open. Returns what the last send returned.
int HttpServer::sendStatusReply(bool isWebSocket, int slot, int socket, int status, const char* reason,
                                const char* body) noexcept {
  if (!isWebSocket) {
    char line[64];
    int n = std::snprintf(line, sizeof line, ResponseHeads::kStatusLineFormat, status, reason);
    if (n < 0) n = 0;
    // A truncated status line is sent as the buffer's first 63 characters.
    if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
    sendBytes(socket, line, static_cast<size_t>(n));
    sendText(socket, ResponseHeads::kStatusHead);
    return static_cast<int>(sendText(socket, body));
  }
  WebSocketWriter& writer = slots[slot].writer;
  size_t n = std::strlen(body);
  if (n > WebSocketWriter::kLongestText - 2) n = WebSocketWriter::kLongestText - 2;
  uint8_t* payload = writer.buffer + WebSocketWriter::kHeaderBytes;
  std::memcpy(payload, body, n);
  payload[n] = 0;
  // n + 1 is rounded down to even: a 5-byte body gives 6, terminator included, and a 4-byte body
  // gives 4, terminator left out.
  uint64_t payloadLength = (n + 1) & ~size_t{1};  // the text part is always even
  const bool messageOpen = writer.continuation != 0;
  // A new message starts with the status, high byte first: 503 goes out as 0x01, 0xF7. Both bytes
  // are placed in the header room in front of the text.
  if (!messageOpen) {
    *--payload = static_cast<uint8_t>(status);
    *--payload = static_cast<uint8_t>(status >> 8);
    payloadLength += 2;
  }
  // 0x82 opens a final binary frame and 0x80 a final continuation of the open message. buildHeader
  // writes the header in front of payload and returns its start, so payload - frame is the
  // header's length.
  uint8_t* frame = WebSocketWriter::buildHeader(payload, payloadLength, messageOpen ? 0x80 : 0x82);
  // This reply ends any open message.
  writer.continuation = 0;
  return static_cast<int>(sendBytes(socket, frame, static_cast<size_t>(payload - frame) + payloadLength));
}

TessaLogger::Logger* HttpServer::logger() const noexcept {
  // Null when there is no binding, no parameters or no instance config; each caller then logs
  // nothing.
  if (binding == nullptr || binding->parameters == nullptr) return nullptr;
  TessarynInstanceConfig* config = binding->parameters->instanceConfig();
  return config != nullptr ? &config->logger : nullptr;
}

// --- Listener

void HttpServer::closeListenerTable() noexcept {
  // Index 0 is the listening socket itself, closed below through listenSocket; the exchange makes
  // a second call close nothing.
  for (int i = 1; i < pendingCount; ++i) Platform::closeSocket(pendingConnections[i].socket);
  pendingCount = 0;
  const int s = listenSocket.exchange(-1, std::memory_order_acq_rel);
  if (s >= 0) Platform::closeSocket(s);
}

bool HttpServer::pauseListener(int milliseconds) noexcept {
  // Returns false once a stop is requested, before or during the wait; listenerWake cuts the wait
  // short.
  if (stopRequested.load(std::memory_order_acquire)) return false;
  listenerWake.waitFor(milliseconds);
  return !stopRequested.load(std::memory_order_acquire);
}

void HttpServer::runListener() {
  if (listenPort == 0) return;
  // Loaded on the listener thread before the first accept, since the canonical-name lookup can
  // take a while.
  hostNames.load();
  ListenerTableEnd tableEnd(*this);
  while (!stopRequested.load(std::memory_order_acquire)) {
    const int s = Platform::openListeningSocket(static_cast<uint16_t>(listenPort), kListenBacklog);
    if (s >= 0) {
      listenSocket.store(s, std::memory_order_release);
      // Where to point a browser, also on a machine without a desktop.
      if (TessaLogger::Logger* log = logger()) log->log(TessaLogger::kInfo, "Web interface: http://127.0.0.1:{}/", listenPort);
      // Entry 0 of the pending table is always the listening socket; accepted connections follow
      // from index 1.
      pendingConnections[0] = PendingConnection{};
      pendingConnections[0].socket = s;
      pendingCount = 1;
      // Returns on a stop or on a failed wait. The socket is then closed and, unless the server is
      // stopping, reopened after the pause below.
      serveListeningSocket();
      closeListenerTable();
    } else if (!bindWarningLogged) {
      bindWarningLogged = true;
      if (TessaLogger::Logger* log = logger()) {
        log->log(TessaLogger::kWarning, "Web server cannot listen on port {}: {}; trying again every {} s",
                 listenPort, windowsErrorText(errno), timings.retrySteps * timings.retryStepMs / 1000);
      }
    }
    // Each step checks the stop flag again, so a stop ends the retry wait within one step.
    for (int step = 0; step < timings.retrySteps; ++step) {
      if (!pauseListener(timings.retryStepMs)) return;
    }
  }
}

void HttpServer::removePending(int index, bool* readable) noexcept {
  // The last entry takes the removed entry's place, so the caller must look at index again; the
  // loops do this by decrementing i.
  const int last = pendingCount - 1;
  pendingConnections[index] = pendingConnections[last];
  readable[index] = false;  // the moved entry waits for the next cycle
  pendingCount = last;
}

int HttpServer::freeSlot() const noexcept {
  if (waitingWorkers.load(std::memory_order_acquire) < startedWorkers.load(std::memory_order_acquire)) return -1;
  for (int i = 0; i < kSlotCount; ++i) {
    if (slots[i].busy.load(std::memory_order_acquire) == 0) return i;
  }
  return -1;
}

bool HttpServer::everySlotHeld() const noexcept {
  if (waitingWorkers.load(std::memory_order_acquire) < startedWorkers.load(std::memory_order_acquire)) return false;
  for (const WorkerSlot& slot : slots) {
    // True only when every slot is busy with a message connection. A plain request frees its slot
    // soon, so in any other case the newcomer may wait.
    if (slot.busy.load(std::memory_order_acquire) == 0 || slot.messageConnection.load(std::memory_order_acquire) == 0) {
      return false;
    }
  }
  return true;
}

bool HttpServer::dropOldestSilent(bool* readable) noexcept {
  int oldest = -1;
  for (int i = 1; i < pendingCount; ++i) {
    // Only admitted entries that sent nothing this cycle qualify; refused entries are answered
    // anyway.
    if (readable[i] || pendingConnections[i].admitted == 0) continue;
    if (oldest < 0 || pendingConnections[i].acceptedMs < pendingConnections[oldest].acceptedMs) oldest = i;
  }
  if (oldest < 0) return false;
  Platform::closeSocket(pendingConnections[oldest].socket);
  removePending(oldest, readable);
  return true;
}

void HttpServer::answerBusy(int socket) noexcept {
  char reply[256];
  int n = std::snprintf(reply, sizeof reply, ResponseHeads::kStatusLineFormat, 503, ResponseHeads::kBusyReason);
  if (n < 0) n = 0;
  std::snprintf(reply + n, sizeof reply - static_cast<size_t>(n), "%s%s", ResponseHeads::kStatusHead,
                ResponseHeads::kBusyBody);
  // What the client sent is read away first, so that the close ends the
  // connection normally instead of resetting it before the answer is read.
  char sink[4096];
  // At most eight non-blocking reads of 4096 bytes each; anything still unread is left.
  for (int i = 0; i < 8 && ::recv(socket, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  // The listener never waits on a client: the answer fits the empty send buffer.
  (void)::send(socket, reply, std::strlen(reply), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(socket, SHUT_WR);
  Platform::closeSocket(socket);
}

void HttpServer::serveListeningSocket() {
  // Both arrays are indexed like pendingConnections and rebuilt every cycle.
  int sockets[kPendingCapacity];
  bool readable[kPendingCapacity];
  while (!stopRequested.load(std::memory_order_acquire)) {
    if (listenerCycleHook != nullptr) listenerCycleHook(*this);
    for (int i = 0; i < pendingCount; ++i) sockets[i] = pendingConnections[i].socket;
    // A readable index 0 means a connection waits to be accepted; any other readable entry has
    // sent data or closed.
    const int ready = Platform::waitReadable(sockets, pendingCount, readable, timings.listenerPollMs);
    if (ready < 0) {
      // An interrupted wait restarts the cycle; any other error ends the serving of this socket.
      if (errno == EINTR) continue;
      return;  // the restart path: a new socket after the pause
    }
    if (ready == 0) {
      // A timeout reports nothing readable.
      for (int i = 0; i < pendingCount; ++i) readable[i] = false;
    }
    bool noRoom = false;
    const int64_t now = Platform::monotonicMilliseconds();
    // Entries from polled on were accepted during this cycle and have not been polled yet; they
    // are exempt from the silent timeout below.
    const int polled = pendingCount;
    for (int i = 0; i < pendingCount; ++i) {
      if (i == 0) {
        if (!readable[0]) continue;
        // A full table makes room by dropping the connection that has waited
        // longest without sending anything; otherwise the newcomer waits in
        // the backlog.
        if (pendingCount == kPendingCapacity && !dropOldestSilent(readable)) {
          noRoom = true;
          continue;
        }
        PendingConnection connection;
        uint32_t address = 0;
        connection.socket = Platform::acceptConnection(sockets[0], address, connection.clientIp);
        // A failed accept is skipped; the next cycle polls again.
        if (connection.socket < 0) continue;
        Platform::setSendTimeout(connection.socket, timings.sendTimeoutMs);
        if (binding != nullptr && binding->parameters != nullptr) {
          // The whitelist is refreshed from the parameters' current text under its mutex at every
          // accept, so a changed list applies to the next connection.
          std::lock_guard lock(binding->parameters->webWhiteListMutex);
          whitelist.refresh(binding->parameters->webWhiteList);
        }
        connection.admitted = whitelist.admits(address) ? 1 : 0;
        connection.acceptedMs = now;
        pendingConnections[pendingCount] = connection;
        // A refused client is answered at once, without waiting for its head.
        readable[pendingCount] = connection.admitted == 0;
        ++pendingCount;
        continue;
      }
      PendingConnection& connection = pendingConnections[i];
      // An admitted entry that sent nothing stays pending until silentConnectionMs have passed
      // since its accept; it is then closed unanswered.
      if (!readable[i] && connection.admitted != 0) {
        if (i < polled && now - connection.acceptedMs >= timings.silentConnectionMs) {
          Platform::closeSocket(connection.socket);
          removePending(i, readable);
          --i;
        }
        continue;
      }
      // Readable admitted entries and every refused entry need a worker, since refusals are also
      // answered from a slot.
      const int slot = freeSlot();
      if (slot < 0) {
        if (everySlotHeld()) {
          // Every slot holds a message connection, which frees it only when
          // its client leaves: the newcomer is told at once.
          const int socket = connection.socket;
          removePending(i, readable);
          --i;
          answerBusy(socket);
          continue;
        }
        // A slot will free soon: the entry stays pending, and the listener pauses noRoomPauseMs
        // before the next cycle.
        noRoom = true;
        continue;
      }
      // Copied before removePending overwrites the entry with the last one.
      const PendingConnection handed = connection;
      removePending(i, readable);
      --i;
      handOver(slot, handed);
    }
    if (noRoom && !pauseListener(timings.noRoomPauseMs)) return;
  }
}

void HttpServer::handOver(int slot, const PendingConnection& connection) noexcept {
  WorkerSlot& target = slots[slot];
  // busy is raised before the socket is stored, so freeSlot cannot pick this slot again while it
  // is being filled.
  target.busy.store(1, std::memory_order_release);
  {
    std::lock_guard lock(target.socketLock);
    target.clientSocket = connection.socket;
  }
  // A refused value of 1 makes the worker send the access-denied page with the explanation and the
  // client's address.
  target.refused = connection.admitted != 0 ? 0 : 1;
  std::memcpy(target.clientIp, connection.clientIp, sizeof target.clientIp);
  target.wakeEvent.set();  // publishes the fields above to the worker
}

// --- Autosave

void HttpServer::runAutoSave() {
  // A stop requested before the first wait saves nothing.
  if (stopRequested.load(std::memory_order_acquire)) return;
  for (;;) {
    // A save follows only a wait that timed out with a change pending, that is, a quiet period
    // after the last change signal.
    const bool signalled = changeEvent.waitFor(timings.autosaveQuietMs);
    if (!signalled && !stopRequested.load(std::memory_order_acquire) &&
        settingsDirty.load(std::memory_order_acquire) != 0) {
      // Cleared before the write: a change stored meanwhile sets it again.
      settingsDirty.store(0, std::memory_order_release);
      // A save that ends in an exception leaves the change pending for the owner's shutdown save.
      struct PendingUnlessSaved {
        std::atomic<uint8_t>& dirty;
        bool done = false;
        ~PendingUnlessSaved() {
          if (!done) dirty.store(1, std::memory_order_release);
        }
      } pending{settingsDirty};
      if (autosaveHook != nullptr) autosaveHook(*this);
      UseCountHold hold(binding);
      ParameterModel* model = binding != nullptr ? binding->model : nullptr;
      CommonBase* parameters = binding != nullptr ? binding->parameters : nullptr;
      // Without a model, parameters, paths or loaded settings there is nothing to save into: the
      // cleared flag stays cleared and the change is not retried.
      pending.done = true;
      if (model != nullptr && parameters != nullptr && parameters->paths != nullptr &&
          parameters->settingsLoaded.load(std::memory_order_acquire)) {
        pending.done = false;
        // A failure is logged by the model; the owner's shutdown save and the next quiet period try again.
        pending.done = model->saveSettingsFile(parameters->paths->userConfigPath, kSaveTotalIniId, parameters);
      }
    }
    // Checked after each wake, so the changeEvent set by stop ends the thread without a save.
    if (stopRequested.load(std::memory_order_acquire)) return;
  }
}

// --- Workers

void HttpServer::runWorker(int slot) {
  // The scope lives for the thread's whole life, across every guarded call below.
  GuardedThreadScope scope(kWorkerName);
  Platform::seedThreadRandom(Platform::calendarSeconds());
  // An exception out of handleConnection has already been reported; the worker then starts over
  // with a fresh call. The loop ends only when handleConnection returns normally, which it does on
  // a stop.
  while (!runGuarded(kWorkerName, [this, slot] { handleConnection(slot); })) {
  }
}

void HttpServer::handleConnection(int slot) {
  WorkerSlot& self = slots[slot];
  // The reset comes before busy falls: a handover made after busy is cleared sets the event again
  // and is not lost.
  self.wakeEvent.reset();  // drops a signal left from before; busy cleared after it
  self.busy.store(0, std::memory_order_release);
  // Counted once per slot, so starting over after an exception does not count the worker twice.
  if (!self.counted) {
    self.counted = true;
    waitingWorkers.fetch_add(1, std::memory_order_acq_rel);
  }
  if (stopRequested.load(std::memory_order_acquire)) {
    endConnection(slot);
    return;
  }
  // Each wake is one handed-over connection; serveConnection closes it through ConnectionEnd
  // before the next wait.
  for (;;) {
    self.wakeEvent.wait();
    // The writer starts each connection with no message open.
    self.writer.reset();
    if (stopRequested.load(std::memory_order_acquire)) {
      endConnection(slot);  // a connection handed over just before the stop
      return;
    }
    serveConnection(slot);
    if (stopRequested.load(std::memory_order_acquire)) return;
  }
}

void HttpServer::endConnection(int slot) noexcept {
  WorkerSlot& self = slots[slot];
  int socket;
  {
    // Taken under socketLock, so shutDownClientSockets never shuts down a descriptor after it has
    // been closed here.
    std::lock_guard lock(self.socketLock);
    socket = self.clientSocket;
    self.clientSocket = -1;
  }
  if (socket >= 0) Platform::closeGracefully(socket, timings.lingerMs, kLingerBytes);
  // Both flags fall only after the socket is closed, so the listener offers the slot only once its
  // old connection is gone.
  self.messageConnection.store(0, std::memory_order_release);
  self.busy.store(0, std::memory_order_release);
}

void HttpServer::serveConnection(int slot) {
  ConnectionEnd end(*this, slot);
  WorkerSlot& self = slots[slot];
  const int socket = self.clientSocket;  // written before the wake; only this thread clears it
  if (self.refused != 0) {
    sendAccessDenied(socket, self.clientIp, self.refused);
    return;
  }
  // count is the number of bytes received, which can run past the end of the head.
  const int count = receiveRequestHead(slot);
  char* head = reinterpret_cast<char*>(self.receiveBuffer);
  // Kept before the head is parsed in place and the buffer takes the frames.
  const int headLength = RequestHead::headLength(head, count);
  // For example, with count 300 and a head of 240 bytes, the 60 bytes after the head are kept, and
  // readFrame's channel serves them first.
  self.earlyCount = count - headLength;
  self.earlyTaken = 0;
  if (self.earlyCount > 0) std::memcpy(self.earlyBytes, head + headLength, static_cast<size_t>(self.earlyCount));
  RequestHead::RequestLine line;
  // A head without a valid request line is closed unanswered.
  if (!RequestHead::parseRequestLine(head, count, line)) return;
  // Only this machine's names: a foreign name that resolves here (DNS
  // rebinding) would otherwise pass as the page's own origin.
  const char* host = nullptr;
  size_t hostLength = 0;
  // A missing Host header passes; a header naming any other host is refused.
  if (RequestHead::findHeader(head, "Host", host, hostLength) && !hostNames.admits(host, hostLength)) {
    sendText(socket, ResponseHeads::kNoAccess);
    return;
  }

  RequestContext request;
  request.server = this;
  request.slot = slot;
  request.socket = socket;
  request.method = line.method;
  request.path = line.path;
  request.headerText = line.pathEnd;
  request.isFakeWebSocket = RequestHead::isFakeWebSocketPath(line.path);
  // The request counts as cross-site when the head says so or its fetch-site value is not
  // admitted. This decides both the handshake and access to the gated paths.
  request.crossSite = RequestHead::isCrossSite(head) || !RequestHead::admitsFetchSite(head);
  acceptWebSocket(request);
  if (request.closeAfterMessage) return;  // a cross-site handshake, refused
  if (request.isFakeWebSocket && !request.isWebSocket && request.crossSite) {
    sendText(socket, ResponseHeads::kNoAccess);
    return;
  }
  *line.pathEnd = '\0';
  request.headerText = nullptr;
  request.isMessageConnection = request.isWebSocket || request.isFakeWebSocket;
  request.messageReady = false;
  request.closeAfterMessage = false;
  // Marks the slot as held by a long-lived connection, which everySlotHeld reads.
  if (request.isMessageConnection) self.messageConnection.store(1, std::memory_order_release);
  if (!request.isMessageConnection) {
    dispatchRequest(request);
    return;
  }
  // Each cycle reads one frame and dispatches it. closeAfterMessage comes from the frame reader,
  // or from dispatchRequest on a stop or a refused reply.
  do {
    readFrame(request);
    dispatchRequest(request);
  } while (!request.closeAfterMessage);
}

int HttpServer::receiveRequestHead(int slot) {
  WorkerSlot& self = slots[slot];
  SocketChannel channel(self.clientSocket);
  const int64_t deadline = Platform::monotonicMilliseconds() + timings.readTimeoutMs;
  // The deadline is computed once, so it bounds the whole head rather than each receive.
  return RequestHead::receive(channel, reinterpret_cast<char*>(self.receiveBuffer), deadline, &stopRequested);
}

void HttpServer::sendAccessDenied(int socket, const char* clientIp, int32_t refused) noexcept {
  sendText(socket, ResponseHeads::kAccessDeniedHead);
  sendText(socket, ResponseHeads::kAccessDeniedBodyStart);
  // Only a refused value of 1 adds the explanation and the client's address; any other value sends
  // the bare page.
  if (refused == 1) {
    sendText(socket, ResponseHeads::kAccessDeniedExplanation);
    sendText(socket, ResponseHeads::kAccessDeniedAddressStart);
    sendText(socket, clientIp);
    sendText(socket, ResponseHeads::kAccessDeniedAddressEnd);
  }
  sendText(socket, ResponseHeads::kAccessDeniedBodyEnd);
}

void HttpServer::acceptWebSocket(RequestContext& request) {
  // Runs while headerText still points into the head. A head without a key is a plain request, and
  // nothing is sent for it.
  if (request.headerText == nullptr) return;
  char* key = RequestHead::findWebSocketKey(request.headerText);
  if (key == nullptr) return;
  if (request.crossSite) {
    sendText(request.socket, ResponseHeads::kNoAccess);
    request.closeAfterMessage = true;
    return;
  }
  char accept[64];
  // When no accept value can be computed, the handshake is skipped and the request goes on as a
  // plain one.
  if (!RequestHead::computeAcceptValue(key, accept)) return;
  sendText(request.socket, ResponseHeads::kHandshake);
  sendText(request.socket, accept);
  sendText(request.socket, ResponseHeads::kHandshakeEnd);
  request.isWebSocket = true;
}

void HttpServer::readFrame(RequestContext& request) {
  WorkerSlot& self = slots[request.slot];
  SocketChannel socket(request.socket);
  EarlyBytesChannel channel(socket, self.earlyBytes, self.earlyCount, self.earlyTaken);
  const WebSocketFrames::FrameOutcome outcome =
      WebSocketFrames::read(channel, self.receiveBuffer, request.isFakeWebSocket, timings.frameTimeoutMs,
                            &stopRequested, timings.messageIdleMs);
  // A frame can name a new path for its message; without one, the previous path is routed again.
  if (outcome.path != nullptr) request.path = outcome.path;
  request.messageReady = outcome.messageReady;
  request.closeAfterMessage = outcome.closeAfterMessage;
}

void HttpServer::dispatchRequest(RequestContext& request) {
  // A stop still lets this request finish, but ends the connection after it.
  if (stopRequested.load(std::memory_order_acquire)) request.closeAfterMessage = true;
  // A message cycle without a complete message (control frame, close path) routes nothing.
  if (request.isMessageConnection && !request.messageReady) return;
  // Messages of an accepted connection were judged with its opening head.
  if (!request.isMessageConnection && request.crossSite && RequestHead::isGatedRequest(request.path)) {
    sendText(request.socket, ResponseHeads::kNoAccess);
    return;
  }
  // instanceIndex is taken from the path's prefix before routing.
  request.path = RequestHead::stripInstancePrefix(request.path, request.instanceIndex);
  // Waits at most requestMutexMs; a request that cannot get the mutex is refused, never queued.
  RequestMutexGuard lock(requestMutex, std::chrono::milliseconds(timings.requestMutexMs));
  if (!lock.ownsLock()) {
    refuseBusy(request);
    return;
  }
  // The use count stays raised while the model and parameters taken from the binding are in use.
  UseCountHold hold(binding);
  request.model = binding != nullptr ? binding->model : nullptr;
  request.parameters = binding != nullptr ? binding->parameters : nullptr;
  // Without a model or parameters, nothing is routed and nothing is sent.
  if (request.model == nullptr || request.parameters == nullptr) return;
  request.replyRefused = false;
  {
    // The reply leaves after the mutex: a client that reads slowly or not at
    // all holds up its own connection only.
    ReplyOutbox& outbox = slots[request.slot].outbox;
    outbox.open(request.socket);
    request.outbox = &outbox;
    request.requestLock = &lock;
    struct LockDetach {
      RequestContext& request;
      // Releases the request mutex as soon as route returns or throws, and clears the pointer so
      // nothing uses the guard afterwards.
      ~LockDetach() {
        request.releaseRequestMutex();
        request.requestLock = nullptr;
      }
    } detach{request};
    requestHandler->route(request);
  }
  // Set during routing when the reply outgrew ReplyOutbox::kLimit; the connection is then answered
  // with an error and closed.
  if (request.replyRefused) {
    if (TessaLogger::Logger* log = logger()) {
      log->log(TessaLogger::kWarning, "Web reply refused: longer than {} bytes; connection closed",
               ReplyOutbox::kLimit);
    }
    answerRefusedReply(request);
  }
}

void HttpServer::answerRefusedReply(RequestContext& request) noexcept {
  static_assert(ReplyOutbox::kLimit == 4194304, "kTooLargeBody names the limit");
  // Nothing of the refused reply left (the outbox dropped it, a 200 head
  // included); a message it left open is given up with the connection.
  slots[request.slot].writer.reset();
  if (request.isMessageConnection) {
    sendBytes(request.socket, ResponseHeads::kCloseFrameTooLarge, sizeof ResponseHeads::kCloseFrameTooLarge);
  } else {
    sendStatusReply(false, request.slot, request.socket, 500, ResponseHeads::kTooLargeReason,
                    ResponseHeads::kTooLargeBody);
  }
  // Ends the frame loop of a message connection; a plain request closes after its reply anyway.
  request.closeAfterMessage = true;
}

void HttpServer::refuseBusy(RequestContext& request) {
  if (TessaLogger::Logger* log = logger()) {
    log->log(TessaLogger::kWarning, "Web request dropped: request mutex not obtained within {} ms",
             timings.requestMutexMs);
  }
  // A message connection gets no answer: its message is dropped and the connection stays open.
  if (!request.isMessageConnection) {
    sendStatusReply(false, request.slot, request.socket, 503, ResponseHeads::kBusyReason, ResponseHeads::kBusyBody);
  }
}
