#include "platform/JackTeardownGuard.h"

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <vector>

// libjack's interface as far as the guard needs it; the enums are ints.
struct JackClient;  // never looked into
using JackOptions = int;
using JackStatus = int;
using ShutdownCallback = void (*)(void* arg);
using InfoShutdownCallback = void (*)(JackStatus code, const char* reason, void* arg);

namespace {

constexpr JackOptions kServerName = 0x04;
constexpr JackOptions kLoadName = 0x08;
constexpr JackOptions kLoadInit = 0x10;

// libjack's own definition of `name`, found behind this program's.
template <typename F>
F nextDefinition(const char* name) noexcept {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Every client opened in this process, whether its server has gone, and the
// shutdown callback its owner registered (called on by the guard's own).
struct ClientRecord {
  JackClient* client;
  bool serverGone = false;
  ShutdownCallback shutdown = nullptr;
  void* shutdownArg = nullptr;
  InfoShutdownCallback infoShutdown = nullptr;
  void* infoShutdownArg = nullptr;
};

std::mutex recordsMutex;
std::vector<ClientRecord> records;

ClientRecord* find(JackClient* client) {
  for (ClientRecord& r : records) {
    if (r.client == client) return &r;
  }
  return nullptr;
}

// Runs on libjack's thread of the client when its server shuts it down.
void onServerGone(JackStatus code, const char* reason, void* arg) {
  auto* client = static_cast<JackClient*>(arg);
  ShutdownCallback shutdown = nullptr;
  void* shutdownArg = nullptr;
  InfoShutdownCallback infoShutdown = nullptr;
  void* infoShutdownArg = nullptr;
  {
    std::lock_guard lock(recordsMutex);
    ClientRecord* r = find(client);
    if (r == nullptr) return;
    r->serverGone = true;
    shutdown = r->shutdown;
    shutdownArg = r->shutdownArg;
    infoShutdown = r->infoShutdown;
    infoShutdownArg = r->infoShutdownArg;
  }
  // libjack calls one of the two, preferring the one with information.
  if (infoShutdown != nullptr) {
    infoShutdown(code, reason, infoShutdownArg);
  } else if (shutdown != nullptr) {
    shutdown(shutdownArg);
  }
}

// The teardown calls: skipped for a client whose server has gone (libjack
// would reach into the server's released memory), and always reported as a
// success, since the caller has nothing to undo.
int tearDown(JackClient* client, int (*next)(JackClient*), bool forget) {
  bool gone = false;
  {
    std::lock_guard lock(recordsMutex);
    if (ClientRecord* r = find(client)) gone = r->serverGone;
  }
  if (!gone && next != nullptr) (void)next(client);
  if (forget) {
    std::lock_guard lock(recordsMutex);
    std::erase_if(records, [client](const ClientRecord& r) { return r.client == client; });
  }
  return 0;
}

}  // namespace

extern "C" {

// The process's definitions come before libjack's in symbol lookup, so the
// calls of PortAudio and of the ALSA JACK plugin reach them.

__attribute__((visibility("default"))) JackClient* jack_client_open(const char* name, JackOptions options,
                                                                    JackStatus* status, ...) {
  using Open = JackClient* (*)(const char*, JackOptions, JackStatus*, ...);
  using OnInfo = void (*)(JackClient*, InfoShutdownCallback, void*);
  static const Open next = nextDefinition<Open>("jack_client_open");
  static const OnInfo onInfo = nextDefinition<OnInfo>("jack_on_info_shutdown");
  if (next == nullptr) return nullptr;
  // The optional arguments, in libjack's order, as the options announce them.
  va_list arguments;
  va_start(arguments, status);
  const char* serverName = (options & kServerName) != 0 ? va_arg(arguments, const char*) : nullptr;
  const char* loadName = (options & kLoadName) != 0 ? va_arg(arguments, const char*) : nullptr;
  const char* loadInit = (options & kLoadInit) != 0 ? va_arg(arguments, const char*) : nullptr;
  va_end(arguments);
  JackClient* client = nullptr;
  if (loadInit != nullptr) {
    client = next(name, options, status, serverName, loadName, loadInit);
  } else if (loadName != nullptr) {
    client = next(name, options, status, serverName, loadName);
  } else if (serverName != nullptr) {
    client = next(name, options, status, serverName);
  } else {
    client = next(name, options, status);
  }
  if (client == nullptr) return nullptr;
  {
    std::lock_guard lock(recordsMutex);
    records.push_back(ClientRecord{client});
  }
  if (onInfo != nullptr) onInfo(client, &onServerGone, client);
  return client;
}

__attribute__((visibility("default"))) void jack_on_shutdown(JackClient* client, ShutdownCallback callback,
                                                             void* arg) {
  std::lock_guard lock(recordsMutex);
  if (ClientRecord* r = find(client)) {
    r->shutdown = callback;
    r->shutdownArg = arg;
  }
}

__attribute__((visibility("default"))) void jack_on_info_shutdown(JackClient* client, InfoShutdownCallback callback,
                                                                  void* arg) {
  std::lock_guard lock(recordsMutex);
  if (ClientRecord* r = find(client)) {
    r->infoShutdown = callback;
    r->infoShutdownArg = arg;
  }
}

__attribute__((visibility("default"))) int jack_deactivate(JackClient* client) {
  static const auto next = nextDefinition<int (*)(JackClient*)>("jack_deactivate");
  return tearDown(client, next, false);
}

__attribute__((visibility("default"))) int jack_client_close(JackClient* client) {
  static const auto next = nextDefinition<int (*)(JackClient*)>("jack_client_close");
  return tearDown(client, next, true);
}

}  // extern "C"

namespace Platform {

void useJackTeardownGuard() noexcept {}

}  // namespace Platform
