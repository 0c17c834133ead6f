#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/AlignedNew.h"

struct ApplicationRoot;
struct WebBinding;

// The web server object. Its owner allocates it (`new (std::nothrow)`),
// initialises it only through start, calls stop and then frees it.
//
// This is the server's least form: start binds the model and keeps its
// arguments, stop marks it stopped; no socket and no thread exist yet.
class HttpServer : public AlignedNew<HttpServer> {
 public:
  HttpServer() = default;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Fills binding's model and parameters pointers from root, clears
  // settingsDirty and keeps port and whiteList. Does not wait for the port.
  void start(ApplicationRoot* root, int port, const char* whiteList, WebBinding* binding);
  // Ends the server's work; the object stays allocated for its owner to free.
  void stop();

  int port() const noexcept { return listenPort; }
  const std::string& whiteList() const noexcept { return whiteListText; }
  bool isRunning() const noexcept { return running; }

  // Instance 0's changed-settings flag: set by a request that changed a value,
  // cleared by the autosave; the shell reads it before stop to save what the
  // autosave has not saved yet. Atomic: written and read on different threads.
  std::atomic<uint8_t> settingsDirty{0};

 private:
  int listenPort = 0;
  std::string whiteListText;
  bool running = false;
};
