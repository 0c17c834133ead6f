#pragma once

#include <cstdint>

#include "platform/UdpSocket.h"

class TessarynInstanceConfig;

namespace Networking {

// The owner of one socket: closes it on destruction when it is open.
class SocketManager {
 public:
  enum AddressFamily : int32_t { kFamilyUnknown = 0, kFamilyIpv4 = 1, kFamilyIpv6 = 2 };

  explicit SocketManager(TessarynInstanceConfig* config) noexcept : config(config) {}
  virtual ~SocketManager();
  SocketManager(const SocketManager&) = delete;
  SocketManager& operator=(const SocketManager&) = delete;

 protected:
  TessarynInstanceConfig* config;  // not owned
  bool open = false;               // the socket handle is valid and must be closed
  int32_t addressFamily = kFamilyUnknown;
  int socket = Platform::kInvalidSocket;
};

}  // namespace Networking
