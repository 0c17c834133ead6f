/*
 * Checks UdpDestination: resolving a host once, opening its socket, binding it to a named network
 * adapter, falling back from IPv6 to IPv4, and applying its default socket options. It also checks
 * Platform::isLinkLocal. The fixture lists destinations in a Networking::Sender and enqueues one
 * stream packet, so a TosReceiver that gets a datagram shows its destination is still in service.
 * RecordedInstance counts the messages logged and posted.
 */
#include "net/UdpDestination.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "RecordedInstance.h"
#include "TosReceiver.h"
#include "net/Sender.h"
#include "platform/SocketOptions.h"

namespace {

using nettest::TosReceiver;

class UdpDestinationTest : public ::testing::Test {
 protected:
  nettest::RecordedInstance instance;
  Networking::Sender sender{&instance.config};
  // Each listed destination gets the next id, starting at 100.
  int32_t nextId = 100;

  // EXPECT is used rather than ASSERT, so a failed resolve or open is reported and the destination
  // is still returned.
  std::shared_ptr<UdpDestination> open(const char* host, const std::string& port) {
    auto d = std::make_shared<UdpDestination>(&instance.config);
    EXPECT_TRUE(d->resolve(host, port.c_str()));
    EXPECT_TRUE(d->openSocket());
    return d;
  }

  void list(const std::shared_ptr<UdpDestination>& d) { sender.insertDestination(nextId++, d); }

  void sendPacket(uint32_t length = 64) {
    // One enqueue reaches every listed destination.
    std::vector<uint8_t> packet(length, 0x5A);
    sender.enqueue(packet.data(), length, TRP::kStream);
  }

  static std::string localAddress(const UdpDestination& d) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // "?" marks a socket whose local address cannot be read.
    if (::getsockname(d.socketHandle(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return "?";
    char text[INET6_ADDRSTRLEN] = {};
    if (local.ss_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, text, sizeof text);
    }
    return text;
  }
};

// Binding to lo must give each socket the loopback address of its own family, logged once each,
// with nothing posted.
TEST_F(UdpDestinationTest, BindsToTheLoopbackAdapterOfItsFamily) {
  TosReceiver v4(TosReceiver::Kind::kIpv4Loopback);
  TosReceiver v6(TosReceiver::Kind::kIpv6Loopback);
  const auto d4 = open("127.0.0.1", v4.portText());
  const auto d6 = open("::1", v6.portText());
  d4->bindToInterface("lo");
  d6->bindToInterface("lo");
  EXPECT_EQ(localAddress(*d4), "127.0.0.1");
  EXPECT_EQ(localAddress(*d6), "::1");
  list(d4);
  list(d6);
  sendPacket();
  EXPECT_TRUE(v4.waitForCount(1));
  EXPECT_TRUE(v6.waitForCount(1));
  EXPECT_EQ(instance.logCount("UDP destination now bound to lo / 127.0.0.1"), 1);
  EXPECT_EQ(instance.logCount("UDP destination now bound to lo / ::1"), 1);
  EXPECT_TRUE(instance.posted().empty());
}

// An adapter that does not exist is reported once by post and once by log, and the socket still
// delivers.
TEST_F(UdpDestinationTest, UnknownAdapterLeavesItUnboundAndInService) {
  TosReceiver receiver(TosReceiver::Kind::kIpv4Loopback);
  const auto d = open("127.0.0.1", receiver.portText());
  d->bindToInterface("nosuchif0");
  EXPECT_EQ(instance.postCount("Failed to bind to interface nosuchif0, interface not found", 2), 1);
  EXPECT_EQ(instance.logCount("Failed to bind to interface nosuchif0, interface not found"), 1);
  list(d);
  sendPacket();
  EXPECT_TRUE(receiver.waitForCount(1));
}

// Without openSocket there is no socket to bind, so the bind is refused and reported.
TEST_F(UdpDestinationTest, BindingANotOpenSocketIsRefused) {
  auto d = std::make_shared<UdpDestination>(&instance.config);
  ASSERT_TRUE(d->resolve("127.0.0.1", "9"));
  d->bindToInterface("lo");
  EXPECT_EQ(instance.postCount("Socket not open, cannot bind to interface", 1), 1);
  EXPECT_EQ(instance.logCount("Socket not open, cannot bind to interface"), 1);
}

TEST_F(UdpDestinationTest, ResolvesOnlyOnce) {
  UdpDestination d(&instance.config);
  ASSERT_TRUE(d.resolve("127.0.0.1", "9"));
  // A second resolve is refused, and the first result, IPv4, stays.
  EXPECT_FALSE(d.resolve("::1", "9"));
  EXPECT_EQ(d.family(), Networking::SocketManager::kFamilyIpv4);
}

TEST_F(UdpDestinationTest, Ipv4FallbackWithoutIpv4AddressIsAFailedResolution) {
  UdpDestination d(&instance.config);
  ASSERT_TRUE(d.resolve("::1", "9"));
  ASSERT_TRUE(d.openSocket());
  // ::1 has no IPv4 address, so the fallback fails, reports the failed lookup and leaves the
  // destination closed.
  EXPECT_FALSE(d.fallBackToIpv4("::1", "9"));
  EXPECT_FALSE(d.isOpen());
  EXPECT_EQ(instance.postCount("Failed getting address info for ::1: ", 2), 1);
  EXPECT_EQ(instance.logCount("Failed getting address info for ::1: "), 1);
}

TEST_F(UdpDestinationTest, Ipv4FallbackGetsIpv4AddressesAndSocket) {
  TosReceiver receiver(TosReceiver::Kind::kIpv4Loopback);
  // Started as an IPv6 destination, as after a refused dual stack.
  auto d = std::make_shared<UdpDestination>(&instance.config);
  // An IPv4-mapped IPv6 address resolves as IPv6. The IPv4 receiver is reached only after the
  // fallback has switched the destination over.
  ASSERT_TRUE(d->resolve("::ffff:127.0.0.1", receiver.portText().c_str()));
  ASSERT_EQ(d->family(), Networking::SocketManager::kFamilyIpv6);
  ASSERT_TRUE(d->openSocket());
  ASSERT_TRUE(d->fallBackToIpv4("127.0.0.1", receiver.portText().c_str()));
  EXPECT_TRUE(d->isOpen());
  EXPECT_EQ(d->family(), Networking::SocketManager::kFamilyIpv4);
  // After the fallback, the family, every resolved address and the socket itself are IPv4.
  for (const addrinfo* a = d->addresses(); a != nullptr; a = a->ai_next) EXPECT_EQ(a->ai_family, AF_INET);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  ASSERT_EQ(::getsockname(d->socketHandle(), reinterpret_cast<sockaddr*>(&local), &length), 0);
  EXPECT_EQ(local.ss_family, AF_INET);
  list(d);
  sendPacket();
  EXPECT_TRUE(receiver.waitForCount(1));
}

TEST_F(UdpDestinationTest, DefaultSocketOptionValuesAreAcceptedAsInt) {
  const auto d = open("::1", "9");
  // Each setter runs with its default values. A rejected option would log a message containing
  // "Failed".
  EXPECT_TRUE(d->makeDualStack());
  d->enableSocketOptions();
  d->setSendBufferSize();
  d->enableQos();
  EXPECT_EQ(instance.logCount("Failed"), 0);
  EXPECT_TRUE(instance.posted().empty());
}

// fe80::/10 covers fe80 to febf, so fec0 and fe7f fall just outside, and fd00 and ::1 are not
// link-local.
TEST(SocketOptions, LinkLocalIsFe80Slash10) {
  struct Case {
    const char* text;
    bool linkLocal;
  };
  const Case cases[] = {{"fe80::1", true}, {"febf:ffff::1", true}, {"fec0::1", false}, {"::1", false},
                        {"fd00::2", false}, {"fe7f::1", false}};
  for (const Case& c : cases) {
    in6_addr address{};
    ASSERT_EQ(inet_pton(AF_INET6, c.text, &address), 1);
    EXPECT_EQ(Platform::isLinkLocal(address), c.linkLocal) << c.text;
  }
}

}  // namespace
