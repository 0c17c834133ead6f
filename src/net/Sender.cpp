#include "net/Sender.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "logging/LogEntry.h"
#include "net/PacingSchedule.h"
#include "net/UdpDestination.h"
#include "platform/Clock.h"
#include "platform/ErrorText.h"
#include "platform/Thread.h"
#include "settings/TessarynInstanceConfig.h"

namespace Networking {

Sender::Sender(TessarynInstanceConfig* config, SenderWaits waits)
    : config(config), waits(waits), ring(std::make_unique<PacketRing>()), streamEncryptor(config) {
  std::memset(&sendSlot, 0, sizeof sendSlot);
  for (DestinationCommand& command : destinationCommands) command.id.store(kFreeCommand, std::memory_order_relaxed);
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
  {
    // Taken once so a socket thread about to start its pause sees the flag or
    // gets the wake-up; it never waits out the pause.
    std::lock_guard lock(pauseMutex);
  }
  pauseWake.notify_all();
  pacingSemaphore.cancel();
  socketSemaphore.cancel();
  stopThread(pacing, pacingExited, "pacing");
  stopThread(sockets, socketExited, "socket");
  std::lock_guard lock(destinationListMutex);
  destinations.clear();
}

void Sender::stopThread(std::thread& thread, const std::atomic<bool>& exited, const char* name) noexcept {
  if (!thread.joinable()) return;
  for (int waited = 0; waited < waits.stopWarningMs && !exited.load(std::memory_order_acquire); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Every member stays alive until the thread has ended, so it is joined even
  // when it is late; detaching it would leave it running on a freed sender.
  if (!exited.load(std::memory_order_acquire)) {
    config->logger.log(TessaLogger::kWarning, "Sender {} thread did not stop within {} ms - waiting for it", name,
                       waits.stopWarningMs);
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

void Sender::eraseDestination(int32_t id) {
  bool found = false;
  {
    std::lock_guard lock(destinationListMutex);
    for (auto before = destinations.before_begin(), it = destinations.begin(); it != destinations.end();
         before = it, ++it) {
      if (it->first == id) {
        destinations.erase_after(before);
        found = true;
        break;
      }
    }
  }
  if (!found) config->logger.log(TessaLogger::kError, "Attempted to erase non-existent destination {}", id);
}

size_t Sender::destinationCount() {
  std::lock_guard lock(destinationListMutex);
  return static_cast<size_t>(std::distance(destinations.begin(), destinations.end()));
}

std::shared_ptr<UdpDestination> Sender::findDestination(int32_t id) {
  std::lock_guard lock(destinationListMutex);
  for (const auto& entry : destinations) {
    if (entry.first == id) return entry.second;
  }
  return nullptr;
}

bool Sender::postDestinationCommand(const char* host, const char* port, const char* interfaceName, bool qos,
                                    int32_t id, bool remove) noexcept {
  DestinationCommand& entry = destinationCommands[static_cast<size_t>(commandWriteIndex)];
  // acquire: the socket thread has finished with the entry's texts. A
  // cancelled entry stays taken until the socket thread has passed it.
  if (entry.id.load(std::memory_order_acquire) != kFreeCommand) return false;
  auto copy = [](char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
  };
  copy(entry.host, sizeof entry.host, host);
  copy(entry.port, sizeof entry.port, port);
  copy(entry.interfaceName, sizeof entry.interfaceName, interfaceName);
  entry.qos = qos;
  entry.remove = remove;
  entry.id.store(id, std::memory_order_release);  // release: the fields above hand over with it
  commandWriteIndex = (commandWriteIndex + 1) % kCommandSlots;
  socketSemaphore.release(1);
  return true;
}

void Sender::socketThread() noexcept {
  int readIndex = 0;  // the oldest command not yet taken
  while (running.load()) {
    // Commands wake the thread at once; pending lookups are looked at between them.
    bool command = true;
    if (pendingDestinations.empty()) {
      socketSemaphore.wait();
    } else {
      command = socketSemaphore.waitOneFor(kLookupPollSeconds);
    }
    if (!running.load()) break;
    if (command) {
      DestinationCommand& entry = destinationCommands[static_cast<size_t>(readIndex)];
      readIndex = (readIndex + 1) % kCommandSlots;
      serveCommand(entry, readIndex);
    }
    bool listed = false;
    try {
      listed = servePendingDestinations();
    } catch (const std::exception& e) {
      config->logger.log(TessaLogger::kError, "Failed to add destination: {}", e.what());
    }
    if (listed) pauseAfterAdd();
  }
  // Lookups still running are abandoned: each owns what it writes.
  pendingDestinations.clear();
  socketExited.store(true, std::memory_order_release);
}

void Sender::serveCommand(DestinationCommand& command, int readIndex) {
  const int32_t id = command.id.load(std::memory_order_acquire);
  if (id < 0) {
    // Cancelled together with an earlier add: free only now that the reader
    // has passed it, so the writer never overtakes the reader.
    command.id.store(kFreeCommand, std::memory_order_release);
    return;
  }
  if (command.remove) {
    const auto before = pendingDestinations.size();
    std::erase_if(pendingDestinations, [id](const PendingDestination& p) { return p.id == id; });
    if (pendingDestinations.size() == before) eraseDestination(id);
    command.id.store(kFreeCommand, std::memory_order_release);
    return;
  }
  try {
    addDestination(command, readIndex);
  } catch (const std::exception& e) {
    config->logger.log(TessaLogger::kError, "Failed to add destination {}: {}", id, e.what());
  }
  command.id.store(kFreeCommand, std::memory_order_release);
}

bool Sender::cancelledByQueuedRemove(DestinationCommand& command, int readIndex) noexcept {
  // The count covers only entries whose release happened before it was read,
  // so every entry scanned is completely written.
  const int queued = socketSemaphore.count();
  const int32_t id = command.id.load(std::memory_order_acquire);
  for (int k = 0; k < queued && k < kCommandSlots; ++k) {
    DestinationCommand& later = destinationCommands[static_cast<size_t>((readIndex + k) % kCommandSlots)];
    if (later.remove && later.id.load(std::memory_order_acquire) == id) {
      later.id.store(kCancelledCommand, std::memory_order_release);
      command.id.store(kFreeCommand, std::memory_order_release);
      return true;
    }
  }
  return false;
}

void Sender::addDestination(DestinationCommand& command, int readIndex) {
  // Step 1: an add and a queued remove of the same id cancel each other.
  if (cancelledByQueuedRemove(command, readIndex)) return;

  // Step 2.
  config->logger.log(TessaLogger::kInfo, "Adding {}:{} to destinations list with interface {}",
                     static_cast<const char*>(command.host), static_cast<const char*>(command.port),
                     static_cast<const char*>(command.interfaceName));

  // Steps 3 and 4: the host is looked up apart from the socket thread; the
  // destination waits among the pending ones until it resolves or is removed.
  PendingDestination entry;
  entry.id = command.id.load(std::memory_order_acquire);
  std::memcpy(entry.host, command.host, sizeof entry.host);
  std::memcpy(entry.port, command.port, sizeof entry.port);
  std::memcpy(entry.interfaceName, command.interfaceName, sizeof entry.interfaceName);
  entry.qos = command.qos;
  entry.retryAtNs = Platform::performanceCounterNs();
  pendingDestinations.push_back(std::move(entry));
}

bool Sender::servePendingDestinations() {
  const int64_t now = Platform::performanceCounterNs();
  for (auto it = pendingDestinations.begin(); it != pendingDestinations.end();) {
    PendingDestination& entry = *it;
    if (!entry.lookup) {
      if (now >= entry.retryAtNs) {
        entry.lookup = Platform::AddressLookup::start(entry.host, entry.port);
        if (!entry.lookup) entry.retryAtNs = now + kLookupRetryNs;
      }
      ++it;
      continue;
    }
    if (!entry.lookup->done()) {
      ++it;
      continue;
    }
    if (entry.lookup->code() != 0) {
      // One report per episode; the name is tried again every 10 s.
      if (!entry.failureReported) UdpDestination::reportLookupFailure(config, entry.host, entry.lookup->code());
      entry.failureReported = true;
      entry.lookup.reset();
      entry.retryAtNs = now + kLookupRetryNs;
      ++it;
      continue;
    }
    addrinfo* addresses = entry.lookup->take();
    const PendingDestination resolved = std::move(entry);
    pendingDestinations.erase(it);
    // One listing per pass: the pause after an add follows it.
    return listDestination(resolved, addresses);
  }
  return false;
}

bool Sender::listDestination(const PendingDestination& entry, addrinfo* addresses) {
  auto& logger = config->logger;
  auto& messages = config->messages;
  auto destination = std::make_shared<UdpDestination>(config);
  if (!destination->adoptAddresses(addresses)) return false;

  // Step 5: a socket that cannot be created is reported, and the destination
  // is discarded instead of being listed as open.
  if (!destination->openSocket()) return false;

  // Step 6: an IPv6 socket becomes dual stack, or the destination falls back
  // to IPv4 with IPv4 addresses.
  if (destination->family() == Networking::SocketManager::kFamilyIpv6 && !destination->makeDualStack()) {
    const int error = Platform::lastSocketError();
    const std::string text = windowsErrorText(error);
    messages.post(1, 0, "IPV6_V6ONLY cannot be turned off, switching to IPV4 only. Error {} ({})", text, error);
    logger.log(TessaLogger::kWarning, "IPV6_V6ONLY cannot be turned off, switching to IPV4 only. Error {} ({})",
               text, error);
    if (!destination->fallBackToIpv4(entry.host, entry.port)) return false;
  }

  // Steps 8 to 11.
  destination->enableSocketOptions();
  destination->setSendBufferSize();
  if (entry.qos) destination->enableQos();

  // Step 12: an empty interface text and the choice "Automatic" ask for no
  // binding.
  if (entry.interfaceName[0] != '\0' && std::strcmp(entry.interfaceName, "Automatic") != 0) {
    destination->bindToInterface(entry.interfaceName);
  }

  // Steps 13 and 14.
  insertDestination(entry.id, std::move(destination));
  return true;
}

void Sender::pauseAfterAdd() noexcept {
  std::unique_lock lock(pauseMutex);
  pauseWake.wait_for(lock, std::chrono::milliseconds(waits.pauseAfterAddMs), [this] { return !running.load(); });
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
  if (n == 0) return;  // protection is on without a valid key: nothing leaves in clear
  std::lock_guard lock(destinationListMutex);
  for (auto& entry : destinations) entry.second->send(data, n);
}

}  // namespace Networking
