#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "web/ByteChannel.h"

// The receive side of a fuzz input: its leading bytes choose the sizes of the
// receives, the rest is the byte stream. Layout: one option byte (its meaning
// is the target's), a count byte n (taken modulo 8), n size bytes (receive k
// hands out at most sizes[k mod n] + 1 bytes; n = 0: as many as asked), then
// the stream. After the stream every receive reports the peer's close.
class FuzzChannel final : public ByteChannel {
 public:
  FuzzChannel(const uint8_t* data, size_t size) {
    size_t at = 0;
    options = at < size ? data[at++] : 0;
    const size_t count = at < size ? data[at++] % 8 : 0;
    for (size_t i = 0; i < count && at < size; ++i) sizes.push_back(static_cast<size_t>(data[at++]) + 1);
    stream.assign(reinterpret_cast<const char*>(data) + at, size - at);
  }

  long receive(void* buffer, size_t count, int64_t) noexcept override {
    if (offset == stream.size() || count == 0) return 0;
    size_t n = std::min(count, stream.size() - offset);
    if (!sizes.empty()) n = std::min(n, sizes[receives % sizes.size()]);
    std::memcpy(buffer, stream.data() + offset, n);
    offset += n;
    ++receives;
    boundaries.push_back(offset);
    return static_cast<long>(n);
  }
  long send(const void* bytes, size_t count) noexcept override {
    sent.append(static_cast<const char*>(bytes), count);
    return static_cast<long>(count);
  }

  uint8_t options = 0;
  std::string stream;                // what the peer sends
  std::string sent;                  // what the reader answered
  std::vector<size_t> boundaries;    // the stream offset after each receive

 private:
  std::vector<size_t> sizes;
  size_t offset = 0;
  size_t receives = 0;
};
