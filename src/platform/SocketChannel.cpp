#include "platform/SocketChannel.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/Clock.h"

long SocketChannel::receive(void* buffer, size_t count, int64_t deadlineMs) noexcept {
  for (;;) {
    if (deadlineMs != kNoDeadline) {
      // Past the deadline, what has already arrived is still taken: a thread held up
      // beyond it must not turn bytes that came in time into a time-out.
      const int64_t remaining = std::max<int64_t>(deadlineMs - Platform::monotonicMilliseconds(), 0);
      pollfd fd{socket, POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(remaining));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return -1;
      if (ready == 0) return 0;
    }
    const ssize_t n = ::recv(socket, buffer, count, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long SocketChannel::send(const void* bytes, size_t count) noexcept {
  return static_cast<long>(::send(socket, bytes, count, MSG_NOSIGNAL));
}
