#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "net/DestinationCommand.h"
#include "net/PacketRing.h"
#include "net/StreamEncryptor.h"
#include "net/TRPPriority.h"
#include "platform/AddressLookup.h"
#include "platform/CountingSemaphore.h"

class TessarynInstanceConfig;
class UdpDestination;

namespace Networking {

// The sender's fixed waits. The program always runs with these defaults; tests
// lengthen them so that a wait which must not be waited out would show.
struct SenderWaits {
  int pauseAfterAddMs = 1000;  // after a destination is listed, before the next command
  int stopWarningMs = 2000;    // a thread not ended by then at stop is logged and waited for
};

// The way out of the program for every packet of the stream: the packet ring
// between the encode-and-send thread and the pacing thread, the pacing thread
// (rate limiter and send path), the socket thread that manages destinations,
// the destination list and the destination command ring.
class Sender {
 public:
  static constexpr int kCommandSlots = 64;
  // The id of a free command entry, and of a remove entry cancelled by its add
  // ahead of the socket thread (still taken until the thread passes it).
  static constexpr int32_t kFreeCommand = -1;
  static constexpr int32_t kCancelledCommand = -2;

  // Starts the pacing and socket threads as its last step.
  explicit Sender(TessarynInstanceConfig* config, SenderWaits waits = {});
  // Stops and joins both threads (waiting beyond stopWarningMs with a warning if
  // it must), then empties the destination list.
  virtual ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Producer side of the ring; the encode-and-send thread only. Copies the
  // packet (at most 4096 bytes are kept), so the caller may reuse its buffer at
  // once. A full ring drops the packet with a critical log line.
  void enqueue(const uint8_t* packet, uint32_t length, TRP::Priority priority) noexcept;

  // Adds a resolved, opened destination at the head of the list.
  void insertDestination(int32_t id, std::shared_ptr<UdpDestination> destination);

  // Removes the destination with this id from the list (destroying it when the
  // list held the last reference, under the destination mutex). An unknown id
  // is logged as an error.
  void eraseDestination(int32_t id);

  // The settings side's one way to hand the socket thread a command: fills the
  // entry at commandWriteIndex, advances the index modulo 64 and releases the
  // socket semaphore. Returns false, posting nothing, when that entry is still
  // taken (its id is not kFreeCommand): the ring is full. Texts are cut to their
  // fields. Callers are serialised (applySettings); never the socket thread.
  bool postDestinationCommand(const char* host, const char* port, const char* interfaceName, bool qos, int32_t id,
                              bool remove) noexcept;
  // The id for the next add command; every call gives a new one.
  int32_t takeDestinationId() noexcept { return nextDestinationId++; }

  // For tests and status: the listed destinations, and one by id (null when
  // not listed).
  size_t destinationCount();
  std::shared_ptr<UdpDestination> findDestination(int32_t id);

  // The ring as the pacing thread sees it; for tests and status.
  const PacketRing& packetRing() const noexcept { return *ring; }
  // Held by the send path while one packet goes to every destination.
  std::mutex& destinationMutex() noexcept { return destinationListMutex; }

  // Destination command ring: the settings side writes an entry whose id is
  // negative, advances commandWriteIndex modulo 64 and releases socketSemaphore;
  // ids come from nextDestinationId.
  std::array<DestinationCommand, kCommandSlots> destinationCommands;
  int32_t commandWriteIndex = 0;
  int32_t nextDestinationId = 0;
  CountingSemaphore socketSemaphore;

 protected:
  TessarynInstanceConfig* const config;  // not owned

 private:
  void pacingThread() noexcept;
  void socketThread() noexcept;
  // A destination whose host is being looked up, or waits for its next
  // lookup after a failed one. Socket thread only.
  struct PendingDestination {
    int32_t id = -1;
    char host[DestinationCommand::kTextCapacity] = {};
    char port[16] = {};
    char interfaceName[DestinationCommand::kTextCapacity] = {};
    bool qos = false;
    std::shared_ptr<Platform::AddressLookup> lookup;  // null between lookups
    int64_t retryAtNs = 0;                            // the next lookup, while lookup is null
    bool failureReported = false;                     // one report per episode of failed lookups
  };
  static constexpr int64_t kLookupRetryNs = 10'000'000'000;  // a failed lookup is tried again after 10 s
  static constexpr double kLookupPollSeconds = 0.05;

  // Serves the command at readIndex - 1 (then frees its entry).
  void serveCommand(DestinationCommand& command, int readIndex);
  // Serves the add command in `command`, whose entry precedes `readIndex`:
  // copies it and starts the lookup of its host.
  void addDestination(DestinationCommand& command, int readIndex);
  // Lists every pending destination whose lookup succeeded, reports failed
  // ones and starts the lookups that are due. Returns true when one was listed
  // (the pause after an add follows).
  bool servePendingDestinations();
  // Opens and lists a destination with its resolved addresses (owned from the
  // call); false when it had to be discarded.
  bool listDestination(const PendingDestination& entry, addrinfo* addresses);
  // An add cancelled by a remove of the same id queued behind it.
  bool cancelledByQueuedRemove(DestinationCommand& command, int readIndex) noexcept;
  // Waits pauseAfterAddMs, or less when the sender stops meanwhile.
  void pauseAfterAdd() noexcept;
  // Takes the head packet, protects and sends it; its length before protection,
  // 0 when the ring was empty. Pacing thread only.
  uint32_t sendNext() noexcept;
  void sendPacket(uint8_t* data, uint32_t length) noexcept;
  void stopThread(std::thread& thread, const std::atomic<bool>& exited, const char* name) noexcept;

  const SenderWaits waits;
  std::unique_ptr<PacketRing> ring;  // about 1 MiB, 64-byte aligned
  std::forward_list<std::pair<int32_t, std::shared_ptr<UdpDestination>>> destinations;  // newest first
  std::mutex destinationListMutex;
  std::atomic<bool> running{true};  // seq_cst exchange at stop; relaxed would do for the loads
  CountingSemaphore pacingSemaphore;
  std::atomic<bool> pacingExited{false};  // release: the thread's last action
  int32_t droppedCount = 0;               // pacing thread only
  PacketSlot sendSlot;                    // pacing thread only: the packet being sent
  std::atomic<bool> socketExited{false};
  // The pause after an add: woken when running goes false, without using up
  // units of the socket semaphore.
  std::mutex pauseMutex;
  std::condition_variable pauseWake;
  std::vector<PendingDestination> pendingDestinations;  // socket thread only
  StreamEncryptor streamEncryptor;
  std::thread pacing;
  std::thread sockets;
};

}  // namespace Networking
