#include "net/UdpDestination.h"

#include "logging/LogEntry.h"
#include "platform/ErrorText.h"
#include "settings/TessarynInstanceConfig.h"

UdpDestination::UdpDestination(TessarynInstanceConfig* config) noexcept
    : Networking::SocketManager(config), destinationConfig(config) {}

UdpDestination::~UdpDestination() {
  if (resolvedAddresses != nullptr) {
    Platform::freeAddressList(resolvedAddresses);
    resolvedAddresses = nullptr;
  }
}

bool UdpDestination::resolve(const char* host, const char* port) noexcept {
  if (resolvedAddresses != nullptr) return false;
  const int code = Platform::resolveDatagramAddress(host, port, &resolvedAddresses);
  if (code != 0) {
    resolvedAddresses = nullptr;
    const std::string text = addressErrorText(code);
    destinationConfig->messages.post(2, 0, "Failed getting address info: {}", text);
    destinationConfig->logger.log(TessaLogger::kError, "Failed getting address info: {}", text);
    return false;
  }
  addressFamily = resolvedAddresses->ai_family == AF_INET6 ? kFamilyIpv6 : kFamilyIpv4;
  return true;
}

bool UdpDestination::openSocket() noexcept {
  const int s = Platform::openUdpSocket(addressFamily == kFamilyIpv4 ? AF_INET : AF_INET6);
  if (s == Platform::kInvalidSocket) return false;
  socket = s;
  open = true;
  return true;
}

void UdpDestination::send(const uint8_t* data, uint32_t length) noexcept {
  auto& logger = destinationConfig->logger;
  if (!open) {
    if (notOpenWarning) logger.log(TessaLogger::kWarning, "Discarding packets to send, socket is not open");
    notOpenWarning = false;
    return;
  }
  notOpenWarning = true;
  if (resolvedAddresses == nullptr) {
    logger.log(TessaLogger::kWarning, "Trying to send data to invalid UDP destination");
    return;
  }
  long sent = -1;
  for (const addrinfo* address = resolvedAddresses; address != nullptr && sent < 0; address = address->ai_next) {
    sent = Platform::sendDatagram(socket, data, length, address->ai_addr, address->ai_addrlen);
  }
  if (sent < 0) {
    // One report per episode: a failing destination would otherwise post for
    // every packet and push every other message out of the operator's list.
    if (!sendErrorReported) {
      const int error = Platform::lastSocketError();
      const std::string text = windowsErrorText(error);
      destinationConfig->messages.post(1, 0, "Error sending data to socket! {} ({})", text, error);
      logger.log(TessaLogger::kWarning, "Error sending data to socket! {} ({})", text, error);
      sendErrorReported = true;
    }
    return;
  }
  sendErrorReported = false;
  if (static_cast<uint64_t>(sent) < length) {
    destinationConfig->messages.post(2, 0, "Packet only sent partially - sent {} of {} bytes", sent, length);
    logger.log(TessaLogger::kError, "Packet only sent partially - sent {} of {} bytes", sent, length);
  }
}
