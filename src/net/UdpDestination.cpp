/*
 * Manages one UDP receiver. It resolves the host into an owned address chain, and the first entry
 * of that chain fixes the socket family. It then opens a socket of that family and applies, in
 * turn, dual stack or an IPv4 fallback, socket options, the send buffer, QoS marking and an
 * optional interface bind. Each step reports its own failure, so callers only check the returned
 * flags. The chain and the socket state are read by every step, so resolve or adoptAddresses must
 * succeed before openSocket, and openSocket must succeed before the option and bind steps.
 */
#include "net/UdpDestination.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "logging/LogEntry.h"
#include "net/NetworkAdapterList.h"
#include "params/ParseIpAddress.h"
#include "platform/ErrorText.h"
#include "platform/SocketOptions.h"
#include "settings/TessarynInstanceConfig.h"


// Keeps the config pointer for the reports made in this file; the base receives it as well.
UdpDestination::UdpDestination(TessarynInstanceConfig* config) noexcept
    : Networking::SocketManager(config), destinationConfig(config) {}

UdpDestination::~UdpDestination() {
  // Frees the owned address chain only when resolve, adoptAddresses or fallBackToIpv4 stored one.
  if (resolvedAddresses != nullptr) {
    Platform::freeAddressList(resolvedAddresses);
    resolvedAddresses = nullptr;
  }
}

bool UdpDestination::resolve(const char* host, const char* port) noexcept {
  // A second call keeps the first chain and does no lookup; within this file only fallBackToIpv4
  // replaces a chain.
  if (resolvedAddresses != nullptr) return false;
  addrinfo* list = nullptr;
  const int code = Platform::resolveDatagramAddress(host, port, &list);
  // A non-zero code means the lookup failed; no chain is kept, so the destination stays unresolved
  // and resolve may be tried again.
  if (code != 0) {
    reportLookupFailure(destinationConfig, host, code);
    return false;
  }
  return adoptAddresses(list);
}

bool UdpDestination::adoptAddresses(addrinfo* list) noexcept {
  // A rejected chain is freed here, so the caller gives up ownership in both outcomes.
  if (resolvedAddresses != nullptr || list == nullptr) {
    Platform::freeAddressList(list);
    return false;
  }
  resolvedAddresses = list;
  // Only the first entry decides: a chain of AF_INET6 then AF_INET gives an IPv6 socket, and any
  // family other than AF_INET6 counts as IPv4.
  addressFamily = resolvedAddresses->ai_family == AF_INET6 ? kFamilyIpv6 : kFamilyIpv4;
  return true;
}

void UdpDestination::reportLookupFailure(TessarynInstanceConfig* config, const char* host, int code) noexcept {
  // The code is turned into text once and used for both the operator message and the log line.
  const std::string text = addressErrorText(code);
  config->messages.post(2, 0, "Failed getting address info for {}: {}", host, text);
  config->logger.log(TessaLogger::kError, "Failed getting address info for {}: {}", host, text);
}

bool UdpDestination::openSocket() noexcept {
  // The family follows addressFamily, which resolve, adoptAddresses or fallBackToIpv4 set
  // beforehand.
  const int s = Platform::openUdpSocket(addressFamily == kFamilyIpv4 ? AF_INET : AF_INET6);
  if (s == Platform::kInvalidSocket) {
    // The error is read at once, before the formatting and logging calls below can overwrite it.
    const int error = Platform::lastSocketError();
    const std::string text = windowsErrorText(error);
    destinationConfig->messages.post(2, 0, "Failed to create socket {} ({})", text, error);
    destinationConfig->logger.log(TessaLogger::kError, "Failed to create socket {} ({})", text, error);
    return false;
  }
  // The handle and open change only on success, so a failure leaves the destination as it was.
  socket = s;
  open = true;
  return true;
}

bool UdpDestination::makeDualStack() noexcept { return Platform::setSocketOption(socket, IPPROTO_IPV6, IPV6_V6ONLY, 0); }

bool UdpDestination::fallBackToIpv4(const char* host, const char* port) noexcept {
  // Resets the handle and open together, so send discards packets while no socket exists and a
  // failed step below leaves no stale handle.
  if (open) {
    Platform::closeSocket(socket);
    socket = Platform::kInvalidSocket;
    open = false;
  }
  // The IPv6 address list would make every send of an IPv4 socket fail.
  addrinfo* ipv4Addresses = nullptr;
  const int code = Platform::resolveDatagramAddress(host, port, &ipv4Addresses, AF_INET);
  // The IPv4 chain is fetched before the old chain is freed, so a failed lookup leaves the IPv6
  // chain in place and the destination closed but still resolved.
  if (code != 0) {
    reportLookupFailure(destinationConfig, host, code);
    return false;
  }
  Platform::freeAddressList(resolvedAddresses);
  resolvedAddresses = ipv4Addresses;
  // The family must switch before openSocket, which reads it to choose AF_INET.
  addressFamily = kFamilyIpv4;
  return openSocket();
}

void UdpDestination::enableSocketOptions() noexcept {
  auto report = [this](const char* option) {
    const int error = Platform::lastSocketError();
    const std::string text = windowsErrorText(error);
    destinationConfig->messages.post(2, 0, "Failed to enable {} {} ({})", option, text, error);
    destinationConfig->logger.log(TessaLogger::kError, "Failed to enable {} {} ({})", option, text, error);
  };
  // Each option is tried on its own, so a refused SO_REUSEADDR does not stop SO_BROADCAST; report
  // reads the error right after the failed call.
  if (!Platform::setSocketOption(socket, SOL_SOCKET, SO_REUSEADDR, 1)) report("SO_REUSEADDR");
  if (!Platform::setSocketOption(socket, SOL_SOCKET, SO_BROADCAST, 1)) report("SO_BROADCAST");
}

void UdpDestination::setSendBufferSize() noexcept {
  if (Platform::setSocketOption(socket, SOL_SOCKET, SO_SNDBUF, kSendBufferBytes)) return;
  const int error = Platform::lastSocketError();
  const std::string text = windowsErrorText(error);
  destinationConfig->messages.post(2, 0, "Failed to set socket send buffer size to {} bytes: {} ({})",
                                   kSendBufferBytes, text, error);
  destinationConfig->logger.log(TessaLogger::kError, "Failed to set socket send buffer size to {} bytes: {} ({})",
                                kSendBufferBytes, text, error);
}

void UdpDestination::enableQos() noexcept {
  // A failed marking is only logged as a warning and not posted to the operator; the socket stays
  // in use.
  if (Platform::markVoiceTraffic(socket, addressFamily == kFamilyIpv6)) return;
  const int error = Platform::lastSocketError();
  destinationConfig->logger.log(TessaLogger::kWarning, "Failed to enable QoS: {} ({})", windowsErrorText(error),
                                error);
}

void UdpDestination::bindToInterface(const char* name) noexcept {
  auto& messages = destinationConfig->messages;
  auto& logger = destinationConfig->logger;
  if (!open) {
    messages.postText(1, "Socket not open, cannot bind to interface");
    logger.log(TessaLogger::kWarning, "Socket not open, cannot bind to interface");
    return;
  }
  const bool ipv6 = addressFamily == kFamilyIpv6;
  // A std::exception thrown by the adapter lookup is caught below and logged, instead of escaping
  // this noexcept method.
  try {
    // Enumerated afresh: an adapter that appeared after start-up is found.
    const NetworkAdapter adapter = findNetworkAdapter(ipv6, name);
    // An interface index of -1 is how the lookup reports that no adapter matched the name and
    // family.
    if (adapter.interfaceIndex == -1) {
      messages.post(2, 0, "Failed to bind to interface {}, interface not found", name);
      logger.log(TessaLogger::kError, "Failed to bind to interface {}, interface not found", name);
      return;
    }
    const std::string& addressText = ipv6 ? adapter.ipv6Text : adapter.ipv4Text;
    // Value-initialised, so the port stays 0 and the system picks the local port at bind; only the
    // address is chosen here.
    sockaddr_storage local{};
    socklen_t localLength = 0;
    bool converted = false;
    if (ipv6) {
      auto* address = reinterpret_cast<sockaddr_in6*>(&local);
      address->sin6_family = AF_INET6;
      converted = parseIpAddress(AF_INET6, addressText.c_str(), &address->sin6_addr);
      // Linux binds a link-local address only with the scope of its link.
      if (converted && Platform::isLinkLocal(address->sin6_addr)) {
        address->sin6_scope_id = static_cast<uint32_t>(adapter.interfaceIndex);
      }
      // bind is given the family's own structure size, not the size of sockaddr_storage.
      localLength = sizeof(sockaddr_in6);
    } else {
      auto* address = reinterpret_cast<sockaddr_in*>(&local);
      address->sin_family = AF_INET;
      converted = parseIpAddress(AF_INET, addressText.c_str(), &address->sin_addr);
      localLength = sizeof(sockaddr_in);
    }
    if (!converted) {
      const int error = EINVAL;  // the text is no address of the socket's family
      const std::string text = windowsErrorText(error);
      messages.post(2, 0, "Failed to convert address for {}/{}: {} ({})", name, addressText, text, error);
      logger.log(TessaLogger::kError, "Failed to convert address for {}/{}: {} ({})", name, addressText, text, error);
      return;
    }
    // A failed bind leaves the socket open and unbound, and send keeps using it.
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), localLength) != 0) {
      const int error = Platform::lastSocketError();
      const std::string text = windowsErrorText(error);
      messages.post(2, 0, "Failed to bind to {}/{}: {} ({})", name, addressText, text, error);
      logger.log(TessaLogger::kError, "Failed to bind to {}/{}: {} ({})", name, addressText, text, error);
      return;
    }
    logger.log(TessaLogger::kInfo, "UDP destination now bound to {} / {}", name, addressText);
  } catch (const std::exception& e) {
    // An exception is only logged, not posted to the operator.
    logger.log(TessaLogger::kError, "Failed to bind to interface {}: {}", name, e.what());
  }
}

void UdpDestination::send(const uint8_t* data, uint32_t length) noexcept {
  auto& logger = destinationConfig->logger;
  if (!open) {
    // The warning appears once per closed spell; seeing the destination open again re-arms it.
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
  // Tries addresses in chain order and stops at the first non-negative count; with an IPv6 entry
  // followed by an IPv4 entry, the IPv4 address is tried only when the IPv6 send fails.
  for (const addrinfo* address = resolvedAddresses; address != nullptr && sent < 0; address = address->ai_next) {
    sent = Platform::sendDatagram(socket, data, length, address->ai_addr, address->ai_addrlen);
  }
  if (sent < 0) {
    // One report per episode: a failing destination would otherwise post for
    // every packet and push every other message out of the operator's list.
    if (!sendErrorReported) {
      // The error read here belongs to the last address tried.
      const int error = Platform::lastSocketError();
      const std::string text = windowsErrorText(error);
      destinationConfig->messages.post(1, 0, "Error sending data to socket! {} ({})", text, error);
      logger.log(TessaLogger::kWarning, "Error sending data to socket! {} ({})", text, error);
      sendErrorReported = true;
    }
    return;
  }
  // Any successful send, even a partial one, re-arms the send-error report.
  sendErrorReported = false;
  // sent is non-negative here, so the widening cast is exact; unlike send errors, partial sends
  // are reported for every packet.
  if (static_cast<uint64_t>(sent) < length) {
    destinationConfig->messages.post(2, 0, "Packet only sent partially - sent {} of {} bytes", sent, length);
    logger.log(TessaLogger::kError, "Packet only sent partially - sent {} of {} bytes", sent, length);
  }
}
