#pragma once

#include <atomic>
#include <cstdint>

// One entry of the sender's destination command ring. The settings side fills an
// entry only while its id is negative, then releases the socket semaphore; the
// socket thread serves it and sets the id back to -1.
struct DestinationCommand {
  static constexpr int kTextCapacity = 65;  // 64 characters and the terminating zero

  char host[kTextCapacity] = {};           // host name or address text
  char port[16] = {};                      // decimal port text
  char interfaceName[kTextCapacity] = {};  // adapter to bind to; empty: unbound
  bool qos = false;
  // acquire/release: the texts are written before the id hands the entry over,
  // and read completely before -1 hands it back.
  std::atomic<int32_t> id{-1};
  bool remove = false;
};
