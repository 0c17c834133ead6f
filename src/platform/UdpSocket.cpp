/*
 * UDP socket calls for the destinations. Sockets are opened with close-on-exec and datagrams are
 * sent with MSG_NOSIGNAL. Host and port are resolved to datagram addresses through getaddrinfo, or
 * through a resolver function installed with setAddressResolver.
 */
#include "platform/UdpSocket.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace Platform {

namespace {
// Loaded with acquire and stored with release, so a resolver installed on one thread is visible to
// threads that resolve later. Null selects getaddrinfo.
std::atomic<AddressResolver> addressResolver{nullptr};
}  // namespace

int openUdpSocket(int family) noexcept {
  const int s = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return s < 0 ? kInvalidSocket : s;
}

void closeSocket(int socket) noexcept {
  // Negative handles such as kInvalidSocket are skipped, so closing the result of a failed open
  // does nothing.
  if (socket >= 0) (void)::close(socket);
}

long sendDatagram(int socket, const void* data, size_t length, const sockaddr* address, socklen_t addressLength) noexcept {
  // A send that fails returns -1 with errno set and raises no SIGPIPE.
  return static_cast<long>(::sendto(socket, data, length, MSG_NOSIGNAL, address, addressLength));
}

// family picks the address family, for example AF_INET, AF_INET6 or AF_UNSPEC for both. *result is
// cleared before the lookup, so a failure that leaves it untouched hands back null, which
// freeAddressList ignores.
int resolveDatagramAddress(const char* host, const char* port, addrinfo** result, int family) noexcept {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_flags = 0;
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = 0;
  *result = nullptr;
  const AddressResolver resolver = addressResolver.load(std::memory_order_acquire);
  return resolver != nullptr ? resolver(host, port, &hints, result) : ::getaddrinfo(host, port, &hints, result);
}

void setAddressResolver(AddressResolver resolver) noexcept { addressResolver.store(resolver, std::memory_order_release); }

void freeAddressList(addrinfo* list) noexcept {
  if (list != nullptr) ::freeaddrinfo(list);
}

// errno is per thread, so this reports the last failure on the calling thread only.
int lastSocketError() noexcept { return errno; }

}  // namespace Platform
