/*
 * The web server's TCP calls over POSIX sockets. They open a listening IPv4 socket, accept a
 * connection along with the peer's address as a number and as text, and wait on several sockets in
 * one poll. They also limit sends with SO_SNDTIMEO and end connections either gracefully
 * (half-close, drain, close) or by shutting both directions to wake blocked calls.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Clock.h"
#include "platform/SockaddrText.h"
#include "platform/SocketOptions.h"

namespace Platform {

int openListeningSocket(uint16_t port, int backlog) noexcept {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return -1;
  // The result is ignored: listening goes ahead even without the option.
  setSocketOption(s, SOL_SOCKET, SO_REUSEADDR, 1);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s, backlog) != 0) {
    // errno is saved across close(), which could overwrite it.
    const int reason = errno;
    ::close(s);
    errno = reason;
    return -1;
  }
  return s;
}

int acceptConnection(int listenSocket, uint32_t& addressHostOrder, char (&addressText)[16]) noexcept {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // accept4 sets close-on-exec in the same call, so no exec in another thread can inherit the
  // descriptor before the flag is set.
  const int s = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (s < 0) return -1;
  addressHostOrder = ntohl(address.sin_addr.s_addr);
  // If formatting fails, the caller gets an empty string rather than stale contents.
  if (sockaddrToText(AF_INET, &address.sin_addr, addressText, sizeof addressText) == nullptr) addressText[0] = '\0';
  return s;
}

int waitReadable(const int* sockets, int count, bool* readable, int timeoutMs) noexcept {
  pollfd fds[64];
  // A larger count is cut to 64. Sockets past index 63 are not watched, and their readable entries
  // are not written.
  if (count > 64) count = 64;
  for (int i = 0; i < count; ++i) fds[i] = pollfd{sockets[i], POLLIN, 0};
  const int n = ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
  if (n < 0) return -1;
  // Any event counts as readable, including POLLHUP and POLLERR, so a closed or failed socket is
  // reported and the caller's recv finds out which.
  for (int i = 0; i < count; ++i) readable[i] = fds[i].revents != 0;
  return n;
}

bool setSendTimeout(int socket, int timeoutMs) noexcept {
  timeval limit{};
  limit.tv_sec = timeoutMs / 1000;
  // Example: 2500 ms becomes 2 s plus 500000 µs.
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  return ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

void closeGracefully(int socket, int lingerMs, size_t maxBytes) noexcept {
  ::shutdown(socket, SHUT_WR);
  const int64_t deadline = monotonicMilliseconds() + lingerMs;
  char sink[4096];
  size_t discarded = 0;
  // Example: with lingerMs 2000 and maxBytes 65536, the loop stops at whichever comes first: the
  // client closing (recv returns 0), 2 s passing, at least 64 KiB read, or an error.
  while (discarded < maxBytes) {
    const int64_t remaining = deadline - monotonicMilliseconds();
    if (remaining <= 0) break;
    pollfd fd{socket, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(remaining));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // MSG_DONTWAIT is used because poll has already reported readable. A spurious wake-up gives
    // EAGAIN and goes back to poll for the time that remains.
    const ssize_t n = ::recv(socket, sink, sizeof sink, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    discarded += static_cast<size_t>(n);
  }
  ::close(socket);
}

// Only the connection is shut down; the descriptor stays open.
void shutdownSocket(int socket) noexcept { ::shutdown(socket, SHUT_RDWR); }

}  // namespace Platform
