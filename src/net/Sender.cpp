#include "net/Sender.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "logging/LogEntry.h"
#include "net/PacingSchedule.h"
#include "net/UdpDestination.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "settings/TessarynInstanceConfig.h"

namespace Networking {

Sender::Sender(TessarynInstanceConfig* config) : config(config), ring(std::make_unique<PacketRing>()), streamEncryptor(config) {
  std::memset(&sendSlot, 0, sizeof sendSlot);
  for (DestinationCommand& command : destinationCommands) command.id.store(-1, std::memory_order_relaxed);
  const int priority = config->encoderSettings.threadPriorities[1].load(std::memory_order_relaxed);
  const uint64_t affinity = config->cpuAffinityMask;  // applied only when not 0
  pacing = Platform::startThread("trp-pacing", priority, affinity, [this] { pacingThread(); });
  try {
    sockets = Platform::startThread("trp-sockets", priority, affinity, [this] { socketThread(); });
  } catch (...) {
    running.store(false);
    pacingSemaphore.cancel();
    pacing.join();
    throw;
  }
}

Sender::~Sender() {
  running.exchange(false);
  pacingSemaphore.cancel();
  socketSemaphore.cancel();
  stopThread(pacing, pacingExited, "pacing");
  stopThread(sockets, socketExited, "socket");
  std::lock_guard lock(destinationListMutex);
  destinations.clear();
}

void Sender::stopThread(std::thread& thread, const std::atomic<bool>& exited, const char* name) noexcept {
  if (!thread.joinable()) return;
  for (int waited = 0; waited < 2000 && !exited.load(std::memory_order_acquire); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Every member stays alive until the thread has ended, so it is joined even
  // when it is late; detaching it would leave it running on a freed sender.
  if (!exited.load(std::memory_order_acquire)) {
    config->logger.log(TessaLogger::kWarning, "Sender {} thread did not stop within 2000 ms - waiting for it", name);
  }
  thread.join();
}

void Sender::enqueue(const uint8_t* packet, uint32_t length, TRP::Priority priority) noexcept {
  if (!ring->push(packet, length, priority, Platform::performanceCounterNs())) {
    config->logger.log(TessaLogger::kCritical,
                       "Could not put packet of {} bytes in buffer - rate limiter buffer full!", length);
    return;
  }
  pacingSemaphore.release(1);
}

void Sender::insertDestination(int32_t id, std::shared_ptr<UdpDestination> destination) {
  std::lock_guard lock(destinationListMutex);
  destinations.emplace_front(id, std::move(destination));
}

void Sender::pacingThread() noexcept {
  EncoderSettings& settings = config->encoderSettings;
  auto& logger = config->logger;
  PacingSchedule schedule(Platform::performanceCounterNs());
  for (;;) {
    if (!running.load()) break;
    pacingSemaphore.wait();
    if (!running.load()) break;

    const auto limit = static_cast<uint32_t>(settings.rateLimit.load(std::memory_order_relaxed));
    const PacingSchedule::LimitChange change = schedule.updateLimit(limit);
    if (change == PacingSchedule::LimitChange::kDisabled) logger.log(TessaLogger::kInfo, "Rate limiter disabled");
    if (limit == 0) {
      sendNext();
      continue;
    }
    if (change == PacingSchedule::LimitChange::kEnabled) {
      logger.log(TessaLogger::kInfo, "Enabling rate limiter: max {} bytes per second", limit);
    }

    const int64_t now = Platform::performanceCounterNs();
    const uint32_t queued = ring->size();
    if (queued > 0 && ring->peek(0).priority == TRP::kRedundancy) {
      const int32_t delay = allowedDelayMs(settings.sampleRate.load(std::memory_order_relaxed),
                                           settings.bitRateKbps.load(std::memory_order_relaxed),
                                           settings.redundancyOverhead.load(std::memory_order_relaxed), limit);
      if (headMustBeDropped(ring->peek(queued - 1).enqueueTimeNs, delay, now, ring->queuedBytes(queued), limit)) {
        ring->pop();
        ++droppedCount;
        continue;  // the discarded packet used up this wake-up
      }
      if (droppedCount > 0) {
        logger.log(TessaLogger::kInfo, "Bit rate exceeded - rate limiter dropped {} lower-priority packets",
                   droppedCount);
        droppedCount = 0;
      }
    }

    const PacingSchedule::Wait wait = schedule.waitBeforeSend(now);
    if (wait.clockReport) {
      config->messages.post(3, 0, "Unexpected clock value (NTP sync?), offset {}", wait.clockOffsetNs);
      logger.log(TessaLogger::kCritical, "Unexpected clock value (NTP sync?), offset {}", wait.clockOffsetNs);
    } else if (wait.sleepMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait.sleepMs));
    }
    const uint32_t sent = sendNext();
    const bool empty = ring->size() == 0;
    schedule.afterSend(sent, limit, empty, empty ? Platform::performanceCounterNs() : 0);
  }
  pacingExited.store(true, std::memory_order_release);
}

// The destination commands are served by the destinations side; this frame
// only waits for them and ends on stop.
void Sender::socketThread() noexcept {
  while (running.load()) {
    socketSemaphore.wait();
  }
  socketExited.store(true, std::memory_order_release);
}

uint32_t Sender::sendNext() noexcept {
  if (ring->size() == 0) return 0;
  // The packet leaves the ring before it is protected, so the producer may
  // reuse the slot at once and protection may grow it by one byte here.
  std::memcpy(&sendSlot, &ring->peek(0), sizeof sendSlot);
  ring->pop();
  const auto length = static_cast<uint32_t>(sendSlot.length);
  sendPacket(sendSlot.data, length);
  return length;
}

void Sender::sendPacket(uint8_t* data, uint32_t length) noexcept {
  const uint32_t n = streamEncryptor.protect(data, length);
  std::lock_guard lock(destinationListMutex);
  for (auto& entry : destinations) entry.second->send(data, n);
}

}  // namespace Networking
