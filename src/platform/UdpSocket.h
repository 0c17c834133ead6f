#pragma once

#include <sys/socket.h>
#include <netdb.h>

#include <cstddef>
#include <cstdint>

// The few socket calls of the stream's UDP destinations, over POSIX sockets.
// Failures leave their reason in errno (lastSocketError).
namespace Platform {

constexpr int kInvalidSocket = -1;

// A datagram socket of the family (AF_INET or AF_INET6); kInvalidSocket on failure.
int openUdpSocket(int family) noexcept;

void closeSocket(int socket) noexcept;

// sendto without SIGPIPE; the byte count sent or -1.
long sendDatagram(int socket, const void* data, size_t length, const sockaddr* address, socklen_t addressLength) noexcept;

// getaddrinfo for datagrams of the family (AF_UNSPEC: any); 0 or a getaddrinfo
// error code (text: addressErrorText). The chain is released with
// freeAddressList.
int resolveDatagramAddress(const char* host, const char* port, addrinfo** result, int family = AF_UNSPEC) noexcept;
void freeAddressList(addrinfo* list) noexcept;

// The lookup behind resolveDatagramAddress: getaddrinfo unless a test puts
// its own in place (null restores getaddrinfo). A replacement's chains must
// be released by getaddrinfo's freeaddrinfo.
using AddressResolver = int (*)(const char* host, const char* port, const addrinfo* hints, addrinfo** result);
void setAddressResolver(AddressResolver resolver) noexcept;

int lastSocketError() noexcept;

}  // namespace Platform
