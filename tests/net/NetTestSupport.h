#pragma once

// Shared pieces of the transport tests: a capturing log sink, a UDP receiver on
// the loopback interface, and a destination pointing at it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/LogSink.h"
#include "net/TRPSender.h"
#include "net/UdpDestination.h"
#include "platform/Clock.h"
#include "platform/DeadlineScale.h"
#include "settings/TessarynInstanceConfig.h"
#include "support/Eventually.h"

// Keeps every log entry the logger thread hands it.
class CapturingSink final : public TessaLogger::LogSink {
 public:
  CapturingSink() : LogSink(0) {}
  void write(const char*, size_t) override {}
  bool wantsText() const override { return false; }
  void writeEntry(const TessaLogger::LogEntry& entry) override {
    std::lock_guard lock(mutex);
    lines.emplace_back(entry.level, entry.text);
  }

  // Entries whose text starts with prefix (and, when level >= 0, of that level).
  std::vector<std::string> matching(const std::string& prefix, int level = -1) {
    std::lock_guard lock(mutex);
    std::vector<std::string> found;
    for (const auto& [entryLevel, text] : lines) {
      if (text.rfind(prefix, 0) == 0 && (level < 0 || entryLevel == level)) found.push_back(text);
    }
    return found;
  }
  size_t count(const std::string& prefix, int level = -1) { return matching(prefix, level).size(); }

  // Waits for at least n matching entries (the logger thread drains its queue
  // every 100 ms); the limit only ends a hang.
  bool waitFor(const std::string& prefix, size_t n = 1) {
    return eventually([&] { return count(prefix) >= n; });
  }

 private:
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> lines;
};

// An instance configuration with logging captured.
struct NetFixtureConfig {
  TessarynInstanceConfig config;
  std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();

  NetFixtureConfig() {
    config.logger.addSink(sink);
    config.logger.setEnabled(true);
    config.encoderSettings.redundancySpan = 0;
    config.encoderSettings.redundancyOverhead = 0;
    config.encoderSettings.rateLimit = 0;
    config.encoderSettings.streamVersion = 3;
  }
  ~NetFixtureConfig() { config.logger.stop(); }

  // Every post goes to this list once the test has called collectPosts().
  struct Collector final : ErrorList {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> records;  // key, text
    void addMessage(const char* text, int key) override {
      std::lock_guard lock(mutex);
      records.emplace_back(key, text);
    }
    void replaceByKey(int, const char* text, int key) override { addMessage(text, key); }
  } collector;

  void collectPosts() { config.messages.handOver(&collector); }

  // Posts so far whose text contains `text`.
  std::vector<std::string> posts(const std::string& text) {
    std::lock_guard lock(collector.mutex);
    std::vector<std::string> found;
    for (const auto& [key, posted] : collector.records) {
      if (posted.find(text) != std::string::npos) found.push_back(posted);
    }
    return found;
  }
};

// The limit of the receivers' waits: it only ends a hang. A case that passes
// never meets it, also where eight jobs share one core and every sender and
// receiver thread waits its turn.
constexpr double kHangGuardSeconds = 300.0;

// A datagram socket bound to a free port of 127.0.0.1 (written to boundPort),
// with an 8 MB receive buffer and a receive time-out of timeoutUs.
inline int openLoopbackReceiver(uint16_t& boundPort, long timeoutUs) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  int buffer = 8 << 20;
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  timeval timeout{0, timeoutUs};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  boundPort = ntohs(address.sin_port);
  return fd;
}

// A UDP socket on 127.0.0.1 with a thread that stores every datagram in memory
// reserved at construction.
class LoopbackReceiver {
 public:
  struct Datagram {
    const uint8_t* data;
    uint32_t length;
    int64_t arrivalNs;  // when the receiver's thread read it (performance counter)
    // When the datagram reached the socket, stamped by the kernel (wall clock): a
    // receiver thread held up by a busy machine does not move it. For the time
    // between datagrams.
    int64_t kernelNs;
  };

  explicit LoopbackReceiver(size_t maxDatagrams = 30000, size_t arenaBytes = 32u << 20)
      : arena(arenaBytes), entries(maxDatagrams) {
    fd = openLoopbackReceiver(boundPort, 20000);
    thread = std::thread([this] { run(); });
  }
  ~LoopbackReceiver() {
    stopping.store(true);
    thread.join();
    ::close(fd);
  }
  LoopbackReceiver(const LoopbackReceiver&) = delete;
  LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

  uint16_t port() const { return boundPort; }
  std::string portText() const { return std::to_string(boundPort); }
  size_t count() const { return received.load(std::memory_order_acquire); }
  Datagram at(size_t i) const { return entries[i]; }
  std::vector<uint8_t> bytes(size_t i) const { return {entries[i].data, entries[i].data + entries[i].length}; }

  // Waits for at least n datagrams. The default limit only ends a hang; a
  // caller's own limit must be one too.
  bool waitForCount(size_t n, double seconds = kHangGuardSeconds) const {
    return eventually([&] { return count() >= n; }, seconds);
  }
  // Waits until nothing has arrived for `quietSeconds`.
  void waitForQuiet(double quietSeconds = 0.3) const {
    size_t last = count();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::duration<double>(quietSeconds));
      const size_t now = count();
      if (now == last) return;
      last = now;
    }
  }

 private:
  void run() {
    size_t offset = 0;
    while (!stopping.load()) {
      const size_t n = received.load(std::memory_order_relaxed);
      if (n >= entries.size() || offset + 4096 > arena.size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      iovec io{arena.data() + offset, 4096};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
      msghdr message{};
      message.msg_iov = &io;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t r = ::recvmsg(fd, &message, 0);
      if (r < 0) continue;
      const int64_t readNs = Platform::performanceCounterNs();
      int64_t kernelNs = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec stamp{};
          std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
          kernelNs = int64_t{stamp.tv_sec} * 1'000'000'000 + stamp.tv_nsec;
        }
      }
      entries[n] = {arena.data() + offset, static_cast<uint32_t>(r), readNs, kernelNs};
      offset += static_cast<size_t>(r);
      received.store(n + 1, std::memory_order_release);
    }
  }

  std::vector<uint8_t> arena;
  std::vector<Datagram> entries;
  std::atomic<size_t> received{0};
  std::atomic<bool> stopping{false};
  int fd = -1;
  uint16_t boundPort = 0;
  std::thread thread;
};

// A destination to 127.0.0.1:port added to the sender the way the socket
// thread adds one.
inline std::shared_ptr<UdpDestination> addLoopbackDestination(Networking::Sender& sender, TessarynInstanceConfig& config,
                                                              const std::string& port, int32_t id, bool open = true) {
  auto destination = std::make_shared<UdpDestination>(&config);
  if (!destination->resolve("127.0.0.1", port.c_str())) return nullptr;
  if (open && !destination->openSocket()) return nullptr;
  sender.insertDestination(id, destination);
  return destination;
}

// A payload whose first four bytes are a sequence number, then a byte pattern.
inline std::vector<uint8_t> syntheticPayload(uint32_t sequence, size_t bytes) {
  std::vector<uint8_t> payload(bytes);
  for (size_t i = 0; i < bytes; ++i) payload[i] = static_cast<uint8_t>(sequence * 31 + i * 7);
  if (bytes >= 4) {
    payload[0] = static_cast<uint8_t>(sequence >> 24);
    payload[1] = static_cast<uint8_t>(sequence >> 16);
    payload[2] = static_cast<uint8_t>(sequence >> 8);
    payload[3] = static_cast<uint8_t>(sequence);
  }
  return payload;
}

// A version-3 stream packet without stamp, peak flag 0, sound-card flag set.
inline uint32_t writeSynthetic(TRPSender& sender, const std::vector<uint8_t>& payload, uint32_t sampleCount = 2040) {
  return sender.writePacket(payload.data(), 3, static_cast<uint32_t>(payload.size()), sampleCount, false, false, false,
                            true, false, 0.0f, 0, 1.0f);
}
