/*
 * Runs a UDP socket on loopback or on the dual-stack any address, bound to a port the system
 * picks. A background thread records each datagram together with the TOS or traffic class the
 * kernel reports for it. Callers read the port through portText, send to it, wait with
 * waitForCount, and get copies of the list taken under the mutex. Destruction stops the thread
 * before closing the socket.
 */
#pragma once

// A loopback UDP receiver that keeps every datagram with the TOS or traffic
// class byte it arrived with.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Eventually.h"

namespace nettest {

class TosReceiver {
 public:
  // kDualStackAny also takes IPv4 traffic on an IPv6 socket.
  enum class Kind { kIpv4Loopback, kIpv6Loopback, kDualStackAny };
  struct Datagram {
    std::vector<uint8_t> bytes;
    int trafficClass = -1;  // -1: not reported
  };

  explicit TosReceiver(Kind kind) {
    const int one = 1;
    if (kind == Kind::kIpv4Loopback) {
      fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      // The port stays zero so the system chooses one. IP_RECVTOS makes recvmsg attach the TOS
      // byte as control data.
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      (void)::setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &one, sizeof one);
    } else {
      fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
      // IPV6_V6ONLY is cleared before bind; that is what lets the any-address socket also receive
      // IPv4 datagrams.
      const int v6only = kind == Kind::kIpv6Loopback ? 1 : 0;
      (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_addr = kind == Kind::kIpv6Loopback ? in6addr_loopback : in6addr_any;
      (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVTCLASS, &one, sizeof one);
      (void)::setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &one, sizeof one);  // IPv4 traffic on a dual-stack socket
    }
    // The chosen port is read back from the socket, in the layout of whichever family the socket
    // has.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    boundPort = bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                           : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    // The thread starts last, once fd and boundPort are set.
    thread = std::thread([this] { run(); });
  }
  ~TosReceiver() {
    // The join comes before close, so run never polls a closed descriptor.
    stopping = true;
    thread.join();
    ::close(fd);
  }
  TosReceiver(const TosReceiver&) = delete;
  TosReceiver& operator=(const TosReceiver&) = delete;

  std::string portText() const { return std::to_string(boundPort); }

  size_t count() {
    std::lock_guard lock(mutex);
    return datagrams.size();
  }
  std::vector<Datagram> snapshot() {
    std::lock_guard lock(mutex);
    return datagrams;
  }
  // Waits for at least n datagrams; the limit only ends a hang (a case that
  // passes never meets it, however busy the machine).
  bool waitForCount(size_t n) {
    return eventually([&] { return count() >= n; }, 300.0);
  }

 private:
  void run() {
    // 65536 bytes holds any UDP payload, so no datagram is cut short.
    std::vector<uint8_t> buffer(65536);
    alignas(cmsghdr) char control[256];
    while (!stopping) {
      pollfd p{fd, POLLIN, 0};
      // The 20 ms timeout bounds how long the destructor waits for the loop to see stopping.
      if (::poll(&p, 1, 20) <= 0) continue;
      iovec io{buffer.data(), buffer.size()};
      msghdr message{};
      message.msg_iov = &io;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(fd, &message, 0);
      if (n < 0) continue;
      Datagram d;
      d.bytes.assign(buffer.begin(), buffer.begin() + n);
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        // IP_TOS arrives as one byte and also reports IPv4 datagrams on a dual-stack socket.
        // IPV6_TCLASS arrives as an int, copied out with memcpy.
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) d.trafficClass = *CMSG_DATA(c);
        if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_TCLASS) {
          int value = 0;
          std::memcpy(&value, CMSG_DATA(c), sizeof value);
          d.trafficClass = value;
        }
      }
      std::lock_guard lock(mutex);
      datagrams.push_back(std::move(d));
    }
  }

  int fd = -1;
  uint16_t boundPort = 0;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::vector<Datagram> datagrams;
  std::thread thread;
};

}  // namespace nettest
