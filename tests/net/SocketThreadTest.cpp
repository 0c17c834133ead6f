#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordedInstance.h"
#include "TosReceiver.h"
#include "net/Sender.h"
#include "net/UdpDestination.h"
#include "platform/SocketOptions.h"
#include "platform/UdpSocket.h"
#include "support/Eventually.h"

namespace {

using nettest::TosReceiver;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr char kKey[] = "000102030405060708090a0b0c0d0e0f";
constexpr int kTenMinutesMs = 600000;
constexpr auto kOneMinute = milliseconds(kTenMinutesMs / 10);

class SocketThreadTest : public ::testing::Test {
 protected:
  nettest::RecordedInstance instance;
  // A stop that waited out the stop warning (ten minutes) could not end
  // within the cases' one-minute bounds, however busy the machine.
  std::unique_ptr<Networking::Sender> sender =
      std::make_unique<Networking::Sender>(&instance.config, Networking::SenderWaits{.stopWarningMs = kTenMinutesMs});

  // A new sender whose pause after an add lasts ten minutes: a serve or a stop
  // that waited it out could not end within the cases' one-minute bounds.
  void pauseTenMinutesAfterAnAdd() {
    sender.reset();
    sender = std::make_unique<Networking::Sender>(
        &instance.config, Networking::SenderWaits{.pauseAfterAddMs = kTenMinutesMs, .stopWarningMs = kTenMinutesMs});
  }

  // An add exactly as applySettings posts it: a fresh id, QoS asked for.
  int32_t add(const char* host, const std::string& port, const char* interfaceName = "Automatic") {
    const int32_t id = sender->takeDestinationId();
    EXPECT_TRUE(sender->postDestinationCommand(host, port.c_str(), interfaceName, true, id, false));
    return id;
  }
  void remove(int32_t id) { EXPECT_TRUE(sender->postDestinationCommand("", "", "", false, id, true)); }

  bool waitForDestinations(size_t n) {
    return eventually([&] { return sender->destinationCount() == n; });
  }

  // Holds the socket thread inside the remove of an unknown id: once it has
  // taken that command it waits for the destination mutex, which the returned
  // lock holds, and takes no other command until the lock is let go. The
  // command's entry stays taken until then.
  std::unique_lock<std::mutex> holdSocketThread(int32_t unknownId) {
    std::unique_lock hold(sender->destinationMutex());
    remove(unknownId);
    EXPECT_TRUE(eventually([&] { return sender->socketSemaphore.count() == 0; }));
    return hold;
  }
  bool allCommandsFree() {
    for (const auto& command : sender->destinationCommands) {
      if (command.id.load() != Networking::Sender::kFreeCommand) return false;
    }
    return true;
  }

  void sendPacket(uint32_t sequence, uint32_t length = 200) {
    std::vector<uint8_t> packet(length);
    for (uint32_t i = 0; i < length; ++i) packet[i] = static_cast<uint8_t>(sequence * 7 + i);
    packet[0] = 3;
    sender->enqueue(packet.data(), length, TRP::kStream);
  }

  static int option(const std::shared_ptr<UdpDestination>& d, int level, int name) {
    int value = -1;
    EXPECT_TRUE(Platform::getSocketOption(d->socketHandle(), level, name, value));
    return value;
  }
};

TEST_F(SocketThreadTest, AddsReachEveryFamilyWithOptionsAndVoiceMarking) {
  TosReceiver v4(TosReceiver::Kind::kIpv4Loopback);
  TosReceiver v6(TosReceiver::Kind::kIpv6Loopback);
  TosReceiver dual(TosReceiver::Kind::kDualStackAny);
  // The failed resolution first: it is served without the pause of an add.
  add("no-such-host.invalid", "9");
  const int32_t id4 = add("127.0.0.1", v4.portText());
  const int32_t id6 = add("::1", v6.portText());
  const int32_t idLocal = add("localhost", dual.portText());
  ASSERT_TRUE(waitForDestinations(3));
  // The failed lookup is reported when the socket thread next looks at it,
  // which need not come before the listings of the others.
  ASSERT_TRUE(instance.recorder->waitFor("Failed getting address info for no-such-host.invalid: "));

  EXPECT_EQ(instance.config.encoderSettings.protectionEnabled.load(), false);
  sendPacket(1);
  ASSERT_TRUE(v4.waitForCount(1));
  ASSERT_TRUE(v6.waitForCount(1));
  ASSERT_TRUE(dual.waitForCount(1));

  // With protection on every destination gets the same 201 bytes.
  instance.config.encoderSettings.writeText(EncoderSettings::kPendingStreamKey, kKey);
  instance.config.encoderSettings.protectionEnabled = true;
  sendPacket(2);
  ASSERT_TRUE(v4.waitForCount(2));
  ASSERT_TRUE(v6.waitForCount(2));
  ASSERT_TRUE(dual.waitForCount(2));
  for (size_t k = 0; k < 2; ++k) {
    const auto a = v4.snapshot()[k];
    EXPECT_EQ(a.bytes.size(), k == 0 ? 200u : 201u);
    EXPECT_EQ(v6.snapshot()[k].bytes, a.bytes);
    EXPECT_EQ(dual.snapshot()[k].bytes, a.bytes);
  }
  for (TosReceiver* r : {&v4, &v6, &dual}) {
    for (const auto& d : r->snapshot()) EXPECT_EQ(d.trafficClass, 0xB8);
  }

  const auto d4 = sender->findDestination(id4);
  const auto d6 = sender->findDestination(id6);
  const auto dLocal = sender->findDestination(idLocal);
  ASSERT_TRUE(d4 && d6 && dLocal);
  for (const auto& d : {d4, d6, dLocal}) {
    EXPECT_EQ(option(d, SOL_SOCKET, SO_REUSEADDR), 1);
    EXPECT_EQ(option(d, SOL_SOCKET, SO_BROADCAST), 1);
    EXPECT_EQ(option(d, SOL_SOCKET, SO_PRIORITY), 6);
    EXPECT_GE(option(d, SOL_SOCKET, SO_SNDBUF), 1);
  }
  EXPECT_EQ(d6->family(), Networking::SocketManager::kFamilyIpv6);
  EXPECT_EQ(option(d6, IPPROTO_IPV6, IPV6_V6ONLY), 0);
  EXPECT_EQ(d4->family(), Networking::SocketManager::kFamilyIpv4);

  EXPECT_EQ(instance.logCount("Adding "), 4);
  EXPECT_EQ(instance.logCount("to destinations list with interface Automatic"), 4);
  EXPECT_EQ(instance.logCount("Adding ::1:" + v6.portText() + " to destinations list with interface Automatic"), 1);
  EXPECT_EQ(instance.postCount("Failed getting address info for no-such-host.invalid: ", 2), 1);
  EXPECT_EQ(instance.logCount("Failed getting address info for no-such-host.invalid: "), 1);
  EXPECT_EQ(instance.logCount("bound to"), 0);
  EXPECT_EQ(instance.logCount("Failed to bind"), 0);
  EXPECT_EQ(instance.logCount("Failed to enable"), 0);
  EXPECT_EQ(instance.postCount("Failed to enable"), 0);
  EXPECT_EQ(instance.logCount("Failed to set socket send buffer size"), 0);
}

TEST_F(SocketThreadTest, NamedInterfaceIsBoundAndEmptyOneIsNot) {
  TosReceiver bound(TosReceiver::Kind::kIpv4Loopback);
  TosReceiver unbound(TosReceiver::Kind::kIpv4Loopback);
  const int32_t idBound = add("127.0.0.1", bound.portText(), "lo");
  const int32_t idUnbound = add("127.0.0.1", unbound.portText(), "");
  ASSERT_TRUE(waitForDestinations(2));
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ASSERT_EQ(::getsockname(sender->findDestination(idBound)->socketHandle(), reinterpret_cast<sockaddr*>(&local),
                          &length),
            0);
  EXPECT_EQ(ntohl(local.sin_addr.s_addr), INADDR_LOOPBACK);
  length = sizeof local;
  ASSERT_EQ(::getsockname(sender->findDestination(idUnbound)->socketHandle(), reinterpret_cast<sockaddr*>(&local),
                          &length),
            0);
  EXPECT_EQ(local.sin_port, 0);  // never bound
  sendPacket(1);
  EXPECT_TRUE(bound.waitForCount(1));
  EXPECT_TRUE(unbound.waitForCount(1));
  EXPECT_EQ(instance.logCount("UDP destination now bound to lo / 127.0.0.1"), 1);
  EXPECT_TRUE(instance.posted().empty());
}

TEST_F(SocketThreadTest, RemoveStopsOnlyItsDestinationAndReaddingGetsANewId) {
  TosReceiver first(TosReceiver::Kind::kIpv4Loopback);
  TosReceiver second(TosReceiver::Kind::kIpv4Loopback);
  const int32_t idFirst = add("127.0.0.1", first.portText());
  add("127.0.0.1", second.portText());
  ASSERT_TRUE(waitForDestinations(2));

  remove(idFirst);
  ASSERT_TRUE(waitForDestinations(1));
  sendPacket(1);
  ASSERT_TRUE(second.waitForCount(1));
  const size_t firstBefore = first.count();

  const int32_t idAgain = add("127.0.0.1", first.portText());
  EXPECT_GT(idAgain, idFirst);
  ASSERT_TRUE(waitForDestinations(2));
  sendPacket(2);
  ASSERT_TRUE(first.waitForCount(firstBefore + 1));
  ASSERT_TRUE(second.waitForCount(2));
  EXPECT_EQ(firstBefore, 0u);

  // An unknown id, and the second of two removes of one id.
  remove(4242);
  remove(idAgain);
  remove(idAgain);
  ASSERT_TRUE(instance.recorder->waitFor("Attempted to erase non-existent destination " + std::to_string(idAgain)));
  EXPECT_EQ(instance.logCount("Attempted to erase non-existent destination 4242"), 1);
  EXPECT_EQ(instance.logCount("Attempted to erase non-existent destination " + std::to_string(idAgain)), 1);
  EXPECT_EQ(sender->destinationCount(), 1u);
}

TEST_F(SocketThreadTest, AddCancelledByAQueuedRemoveOfItsId) {
  TosReceiver receiver(TosReceiver::Kind::kIpv4Loopback);
  add("127.0.0.1", receiver.portText());
  ASSERT_TRUE(waitForDestinations(1));

  int32_t cancelled = -1;
  {
    // The add and its remove are both queued before the socket thread takes the add.
    const auto hold = holdSocketThread(999);
    cancelled = add("127.0.0.1", "40999");
    remove(cancelled);
    remove(777);  // the next command after them
  }
  ASSERT_TRUE(instance.recorder->waitFor("Attempted to erase non-existent destination 777"));
  EXPECT_EQ(sender->findDestination(cancelled), nullptr);
  EXPECT_EQ(sender->destinationCount(), 1u);
  EXPECT_EQ(instance.logCount(":40999 to destinations list"), 0);
  EXPECT_EQ(instance.logCount("Attempted to erase non-existent destination " + std::to_string(cancelled)), 0);
  EXPECT_EQ(instance.logCount("Attempted to erase non-existent destination 999"), 1);
  // Every entry is free again.
  EXPECT_TRUE(eventually([&] { return allCommandsFree(); }));
}

TEST_F(SocketThreadTest, FullRingIsReportedToTheWriter) {
  {
    // The held command keeps its entry; the writer fills the others.
    const auto hold = holdSocketThread(10000);
    for (int i = 1; i < Networking::Sender::kCommandSlots; ++i) remove(10000 + i);
    EXPECT_FALSE(sender->postDestinationCommand("", "", "", false, 20000, true));
  }
  // Let go, the socket thread serves every queued command; the refused one
  // was never posted, and the ring takes commands again.
  ASSERT_TRUE(eventually([&] { return allCommandsFree(); }));
  EXPECT_EQ(instance.logCount("Attempted to erase non-existent destination 1"), Networking::Sender::kCommandSlots);
  EXPECT_EQ(instance.logCount("Attempted to erase non-existent destination 20000"), 0);
  EXPECT_TRUE(sender->postDestinationCommand("", "", "", false, 20001, true));
  EXPECT_TRUE(instance.recorder->waitFor("Attempted to erase non-existent destination 20001"));
}

TEST_F(SocketThreadTest, SocketThatCannotBeCreatedIsNotListed) {
  TosReceiver receiver(TosReceiver::Kind::kIpv4Loopback);
  pauseTenMinutesAfterAnAdd();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor number becomes the limit: no new descriptor fits.
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  add("127.0.0.1", receiver.portText());
  const bool reported = instance.recorder->waitFor("Failed to create socket");
  const int32_t next = add("127.0.0.1", "41999");
  // Served at once: no pause follows a destination that was discarded.
  const bool servedAtOnce = instance.recorder->waitFor(":41999 to destinations list", kOneMinute);
  const bool alsoDiscarded = eventually([&] { return instance.logCount("Failed to create socket") >= 2; });
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(reported);
  EXPECT_TRUE(servedAtOnce);
  ASSERT_TRUE(alsoDiscarded);
  EXPECT_EQ(instance.postCount("Failed to create socket", 2), 2);
  EXPECT_EQ(sender->destinationCount(), 0u);
  EXPECT_EQ(sender->findDestination(next), nullptr);
}

TEST_F(SocketThreadTest, StoppingDuringThePauseAfterAnAddIsImmediate) {
  pauseTenMinutesAfterAnAdd();
  TosReceiver receiver(TosReceiver::Kind::kIpv4Loopback);
  add("127.0.0.1", receiver.portText());
  ASSERT_TRUE(waitForDestinations(1));
  const auto start = steady_clock::now();
  sender.reset();
  EXPECT_LT(steady_clock::now() - start, kOneMinute);
  EXPECT_EQ(instance.logCount("did not stop within"), 0);
}

// Names the resolver seam answers for: "late" resolves to 127.0.0.1 once
// lateResolves is set, "never" never does, "hang" blocks until hangReleased is
// set, or ten minutes at most: an exit that waited for it could not end within
// the cases' bounds, however busy the machine.
std::atomic<bool> lateResolves{false};
std::atomic<int> hangingLookups{0};
std::atomic<bool> hangReleased{false};
int testResolver(const char* host, const char* port, const addrinfo* hints, addrinfo** result) {
  const std::string name = host != nullptr ? host : "";
  if (name == "late.tessaryn.test" && lateResolves.load()) return ::getaddrinfo("127.0.0.1", port, hints, result);
  if (name == "hang.tessaryn.test") {
    ++hangingLookups;
    const auto end = steady_clock::now() + std::chrono::minutes(10);
    while (!hangReleased.load() && steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(5));
    return EAI_AGAIN;
  }
  if (name.ends_with(".tessaryn.test")) return EAI_NONAME;
  return ::getaddrinfo(host, port, hints, result);
}

struct ResolverSeam {
  ResolverSeam() {
    lateResolves = false;
    Platform::setAddressResolver(testResolver);
  }
  ~ResolverSeam() { Platform::setAddressResolver(nullptr); }
};

TEST_F(SocketThreadTest, NamesThatDoNotResolveWaitAndAreTriedAgain) {
  ResolverSeam seam;
  TosReceiver good(TosReceiver::Kind::kIpv4Loopback);
  TosReceiver late(TosReceiver::Kind::kIpv4Loopback);
  add("never.tessaryn.test", "9");
  add("late.tessaryn.test", late.portText());
  add("127.0.0.1", good.portText());
  ASSERT_TRUE(waitForDestinations(1));
  // The good destination is served while the others wait.
  for (uint32_t k = 1; k <= 20; ++k) sendPacket(k);
  ASSERT_TRUE(good.waitForCount(20));
  ASSERT_TRUE(instance.recorder->waitFor("Failed getting address info for late.tessaryn.test: "));
  lateResolves = true;
  const auto resolvable = steady_clock::now();
  ASSERT_TRUE(waitForDestinations(2));
  // Tried again after its 10 s pause: within a second pause, however busy the machine.
  EXPECT_LT(steady_clock::now() - resolvable, std::chrono::seconds(20));
  sendPacket(21);
  ASSERT_TRUE(late.waitForCount(1));
  ASSERT_TRUE(good.waitForCount(21));
  for (size_t k = 0; k < 21; ++k) EXPECT_EQ(good.snapshot()[k].bytes.size(), 200u);
  // One report per episode, although "never" was tried again meanwhile.
  EXPECT_EQ(instance.logCount("Failed getting address info for late.tessaryn.test: "), 1);
  EXPECT_EQ(instance.logCount("Failed getting address info for never.tessaryn.test: "), 1);
  EXPECT_EQ(instance.postCount("Failed getting address info for never.tessaryn.test: ", 2), 1);
}

TEST_F(SocketThreadTest, RemovingAWaitingNameEndsItsLookupsAndAPendingLookupDoesNotHoldTheExit) {
  ResolverSeam seam;
  const int32_t never = add("never.tessaryn.test", "9");
  ASSERT_TRUE(instance.recorder->waitFor("Failed getting address info for never.tessaryn.test: "));
  remove(never);
  hangingLookups = 0;
  hangReleased = false;
  add("hang.tessaryn.test", "9");
  eventually([&] { return hangingLookups.load() != 0; });
  ASSERT_EQ(hangingLookups.load(), 1);
  const auto start = steady_clock::now();
  sender.reset();
  // Far below the lookup's ten minutes, far above a held-up stop.
  EXPECT_LT(steady_clock::now() - start, std::chrono::minutes(1));
  hangReleased = true;
  EXPECT_EQ(instance.logCount("Attempted to erase non-existent destination"), 0);
}

TEST_F(SocketThreadTest, CancelledEntriesAreNeverOvertakenInABurst) {
  ResolverSeam seam;  // the adds that escape their cancel wait unresolved, without a pause
  TosReceiver receiver(TosReceiver::Kind::kIpv4Loopback);
  add("127.0.0.1", receiver.portText());
  ASSERT_TRUE(waitForDestinations(1));  // the pause after this add has begun
  // Adds cancelled by their removes ahead of the socket thread, between
  // removes of unknown ids; the writer retries while the ring is full.
  auto post = [&](const char* host, int32_t id, bool isRemove) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(30);
    while (!sender->postDestinationCommand(host, "40999", "Automatic", false, id, isRemove)) {
      ASSERT_LT(steady_clock::now(), deadline);
      std::this_thread::yield();
    }
  };
  constexpr int kRounds = 200;
  for (int i = 0; i < kRounds; ++i) {
    const int32_t id = sender->takeDestinationId();
    post("never.tessaryn.test", id, false);
    post("", id, true);
    post("", 100000 + i, true);
  }
  // A command the socket thread skipped would keep its entry taken for good.
  EXPECT_TRUE(eventually([&] { return allCommandsFree(); }));
  EXPECT_EQ(sender->socketSemaphore.count(), 0);
  EXPECT_EQ(sender->destinationCount(), 1u);
}

TEST_F(SocketThreadTest, StoppingAnIdleSenderIsImmediate) {
  const auto start = steady_clock::now();
  sender.reset();
  EXPECT_LT(steady_clock::now() - start, kOneMinute);
  EXPECT_EQ(instance.logCount("did not stop within"), 0);
}

}  // namespace
