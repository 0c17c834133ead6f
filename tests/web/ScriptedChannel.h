#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "web/ByteChannel.h"

// A ByteChannel fed from a list of receives (each handed out in pieces as
// large as the reader asks), then end of stream; sends are collected.
class ScriptedChannel final : public ByteChannel {
 public:
  explicit ScriptedChannel(std::vector<std::string> receives) : receives(std::move(receives)) {}

  long receive(void* buffer, size_t count, int64_t) noexcept override {
    while (next < receives.size() && offset == receives[next].size()) {
      ++next;
      offset = 0;
    }
    if (next == receives.size()) return 0;
    const std::string& chunk = receives[next];
    const size_t n = std::min(count, chunk.size() - offset);
    std::memcpy(buffer, chunk.data() + offset, n);
    offset += n;
    ++receiveCalls;
    return static_cast<long>(n);
  }
  long send(const void* bytes, size_t count) noexcept override {
    sent.append(static_cast<const char*>(bytes), count);
    return static_cast<long>(count);
  }

  std::string sent;
  int receiveCalls = 0;

 private:
  std::vector<std::string> receives;
  size_t next = 0;
  size_t offset = 0;
};
