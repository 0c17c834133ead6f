#pragma once

#include <cstdint>

#include "net/SocketManager.h"

struct addrinfo;

// One receiver of the stream: a UDP socket and the addresses its host resolved
// to. Built, resolved and opened on one thread, then shared by pointer with the
// pacing thread through the sender's destination list, whose mutex serialises
// every use after insertion.
class UdpDestination final : public Networking::SocketManager {
 public:
  explicit UdpDestination(TessarynInstanceConfig* config) noexcept;
  ~UdpDestination() override;

  // Resolves host and port (any family, datagrams) once; the first result
  // decides the socket's family. False when already resolved, or when the
  // lookup fails (posted and logged as "Failed getting address info for {}: {}").
  bool resolve(const char* host, const char* port) noexcept;
  // Takes an address chain resolved elsewhere (owned from now on) as resolve
  // would; false, releasing it, when already resolved or when it is empty.
  bool adoptAddresses(addrinfo* list) noexcept;
  // Posts and logs a failed lookup of host: "Failed getting address info for {}: {}".
  static void reportLookupFailure(TessarynInstanceConfig* config, const char* host, int code) noexcept;

  // Creates the socket of the resolved family and marks the destination open.
  // False, leaving it not open, when no socket can be created (posted and
  // logged as "Failed to create socket {} ({})").
  bool openSocket() noexcept;

  // The set-up steps of the socket thread, in the order it calls them; each
  // reports its own failure and leaves the destination in service.
  //
  // IPv6 sockets: clears IPV6_V6ONLY so the socket reaches IPv4 addresses too.
  // False when the system refuses (errno tells why; the caller reports it).
  bool makeDualStack() noexcept;
  // After a refused dual stack: closes the socket, resolves the host again for
  // IPv4 only, makes the family IPv4 and opens an IPv4 socket. False, when the
  // host has no IPv4 address ("Failed getting address info for {}: {}") or no
  // socket can be created; the destination must then be discarded.
  bool fallBackToIpv4(const char* host, const char* port) noexcept;
  // SO_REUSEADDR and SO_BROADCAST.
  void enableSocketOptions() noexcept;
  // SO_SNDBUF of 4,000,000 bytes (Linux caps it at twice net.core.wmem_max
  // without an error).
  void setSendBufferSize() noexcept;
  // Voice marking: DSCP 46 (EF) and socket priority 6.
  void enableQos() noexcept;
  // Binds the socket to the address of the named adapter (its address of the
  // socket's family, looked up afresh). A failure leaves the socket unbound.
  void bindToInterface(const char* name) noexcept;

  static constexpr int kSendBufferBytes = 4000000;

  // Sends one datagram to the first resolved address that takes it. Failures are
  // reported once per episode: the not-open warning until the destination is
  // found open, send errors until a send succeeds again.
  void send(const uint8_t* data, uint32_t length) noexcept;

  bool isOpen() const noexcept { return open; }
  int32_t family() const noexcept { return addressFamily; }
  int socketHandle() const noexcept { return socket; }
  const addrinfo* addresses() const noexcept { return resolvedAddresses; }

 private:
  TessarynInstanceConfig* destinationConfig;  // not owned
  addrinfo* resolvedAddresses = nullptr;      // owned; freed with the destination
  bool notOpenWarning = true;
  bool sendErrorReported = false;
};
