/*
 * Runs resolveDatagramAddress on a detached thread that holds its own shared pointer, so the
 * object outlives its starter if need be. The caller polls done(), reads code() and moves the
 * chain out with take(). The destructor hands any untaken chain to freeAddressList.
 */
#include "platform/AddressLookup.h"

#include <exception>
#include <thread>

#include "platform/UdpSocket.h"

namespace Platform {

std::shared_ptr<AddressLookup> AddressLookup::start(const std::string& host, const std::string& port) {
  std::shared_ptr<AddressLookup> lookup(new AddressLookup(host, port));
  try {
    std::thread([lookup] {
      addrinfo* list = nullptr;
      lookup->resultCode = resolveDatagramAddress(lookup->host.c_str(), lookup->port.c_str(), &list);
      lookup->addresses = lookup->resultCode == 0 ? list : nullptr;
      lookup->finished.store(true, std::memory_order_release);
    }).detach();
  } catch (const std::exception&) {
    return nullptr;
  }
  return lookup;
}

AddressLookup::~AddressLookup() { freeAddressList(addresses); }

addrinfo* AddressLookup::take() noexcept {
  if (!done()) return nullptr;
  addrinfo* list = addresses;
  addresses = nullptr;
  return list;
}

}  // namespace Platform
