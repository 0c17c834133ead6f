#pragma once

#include <netdb.h>

#include <atomic>
#include <memory>
#include <string>

namespace Platform {

// One datagram address lookup (resolveDatagramAddress) on a thread of its
// own, so that a slow or hanging name server delays nobody. The thread holds
// the lookup by shared pointer and writes only into it: whoever started it may
// drop it at any time, and a result nobody took is released with it.
class AddressLookup {
 public:
  // Starts the lookup; null when no thread can be started.
  static std::shared_ptr<AddressLookup> start(const std::string& host, const std::string& port);
  ~AddressLookup();
  AddressLookup(const AddressLookup&) = delete;
  AddressLookup& operator=(const AddressLookup&) = delete;

  bool done() const noexcept { return finished.load(std::memory_order_acquire); }
  // After done(): 0 or the getaddrinfo error code (text: addressErrorText).
  int code() const noexcept { return resultCode; }
  // After done() with code 0: the address chain, now the caller's (release it
  // with freeAddressList); null on a second call.
  addrinfo* take() noexcept;

 private:
  AddressLookup(std::string host, std::string port) : host(std::move(host)), port(std::move(port)) {}

  const std::string host;
  const std::string port;
  addrinfo* addresses = nullptr;
  int resultCode = 0;
  std::atomic<bool> finished{false};  // release: addresses and resultCode are written before it
};

}  // namespace Platform
