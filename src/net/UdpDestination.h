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
  // lookup fails (posted and logged as "Failed getting address info: {}").
  bool resolve(const char* host, const char* port) noexcept;

  // Creates the socket of the resolved family and marks the destination open.
  // False, leaving it not open, when no socket can be created.
  bool openSocket() noexcept;

  // Sends one datagram to the first resolved address that takes it. Failures are
  // reported once per episode: the not-open warning until the destination is
  // found open, send errors until a send succeeds again.
  void send(const uint8_t* data, uint32_t length) noexcept;

  bool isOpen() const noexcept { return open; }

 private:
  TessarynInstanceConfig* destinationConfig;  // not owned
  addrinfo* resolvedAddresses = nullptr;      // owned; freed with the destination
  bool notOpenWarning = true;
  bool sendErrorReported = false;
};
