/*
 * Opens a character device for reading and reads it with a bounded wait. open() first closes any
 * earlier port, checks the path is a character device both before and after opening, and on a
 * terminal saves its termios into saved and savedValid before switching to raw input. read() polls
 * once, reads once, and maps the poll and read outcomes onto ReadResult. close() puts the saved
 * termios back and drops the descriptor; open() and the destructor both call it, so an earlier
 * descriptor is never left open.
 */
#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The termios constant of a standard rate; 0 when there is none.
speed_t standardSpeed(int baudRate) noexcept {
  // Only these exact rates have a constant. For example, 250000 falls to default and gives 0, and
  // open() then sets it through setSerialBaudOther when line settings are asked for.
  switch (baudRate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    default: return 0;
  }
}

}  // namespace

// errorNumber is nonzero only for kSystemError; kNotCharacterDevice and kOpened leave it 0.
SerialPort::OpenResult SerialPort::open(const char* path, bool lineSettings, int baudRate, int& errorNumber) noexcept {
  // Restores and releases a port that is still open, so reopening never leaks the earlier
  // descriptor.
  close();
  errorNumber = 0;
  struct stat info {};
  if (::stat(path, &info) != 0) {
    errorNumber = errno;
    return OpenResult::kSystemError;
  }
  // The path exists but is not a character device; errorNumber stays 0.
  if (!S_ISCHR(info.st_mode)) return OpenResult::kNotCharacterDevice;
  // O_NONBLOCK makes a read with nothing waiting fail with EAGAIN instead of blocking, and read()
  // turns that into kNoData. O_NOCTTY keeps a terminal from becoming the process's controlling
  // terminal.
  const int opened = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) {
    errorNumber = errno;
    return OpenResult::kSystemError;
  }
  // The path may have been replaced between stat and open.
  if (::fstat(opened, &info) != 0 || !S_ISCHR(info.st_mode)) {
    ::close(opened);
    // An fstat failure is reported as kNotCharacterDevice as well, with errorNumber 0.
    return OpenResult::kNotCharacterDevice;
  }
  // fd is set only after both checks pass, so every failed open leaves the object closed.
  fd = opened;
  // Character devices that are not terminals are read as they are, and their settings are never
  // touched.
  if (::isatty(fd) == 1) {
    (void)::ioctl(fd, TIOCEXCL);
    // Without a saved copy the terminal is left unchanged, and close() has nothing to restore.
    if (::tcgetattr(fd, &saved) == 0) {
      savedValid = true;
      struct termios raw = saved;
      raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 0;
      const speed_t speed = standardSpeed(baudRate);
      if (lineSettings) {
        // CSIZE is a multi-bit field, so it must be cleared before CS8 is set. Clearing CSTOPB
        // gives one stop bit and clearing PARENB gives no parity. CLOCAL makes reads ignore the
        // modem control lines.
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB);
        raw.c_cflag |= CS8 | CREAD | CLOCAL;
        if (speed != 0) {
          (void)cfsetispeed(&raw, speed);
          (void)cfsetospeed(&raw, speed);
        }
      }
      (void)::tcsetattr(fd, TCSANOW, &raw);
      // This runs after tcsetattr because tcsetattr would write the old rate bits back over a
      // BOTHER rate. Example: 250000 gives speed 0 and baudRate > 0, so termios2 sets it here.
      if (lineSettings && speed == 0 && baudRate > 0) (void)setSerialBaudOther(fd, baudRate);
    }
  }
  return OpenResult::kOpened;
}

SerialPort::ReadResult SerialPort::read(uint8_t* buffer, size_t capacity, int timeoutMs, size_t& got,
                                        int& errorNumber) noexcept {
  got = 0;
  errorNumber = 0;
  if (fd < 0) {
    errorNumber = EBADF;
    return ReadResult::kError;
  }
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLIN;
  // A negative timeoutMs waits without limit, and 0 checks and returns at once.
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) {
    // An interrupted wait counts as no data, so the caller simply polls again.
    if (errno == EINTR) return ReadResult::kNoData;
    errorNumber = errno;
    return ReadResult::kError;
  }
  if (ready == 0) return ReadResult::kNoData;
  // POLLNVAL means fd is not an open descriptor.
  if ((p.revents & POLLNVAL) != 0) {
    errorNumber = EBADF;
    return ReadResult::kError;
  }
  // After POLLHUP or POLLERR the read is still tried, so its result decides the outcome: 0 gives
  // kEndOfFile and EIO gives kError.
  const ssize_t n = ::read(fd, buffer, capacity);
  if (n > 0) {
    got = static_cast<size_t>(n);
    return ReadResult::kData;
  }
  if (n == 0) return ReadResult::kEndOfFile;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReadResult::kNoData;
  errorNumber = errno;
  return ReadResult::kError;
}

// The order matters: the termios is restored while the descriptor is still open, then exclusive
// use is lifted, then the descriptor is closed. Setting fd to -1 makes a second call return at
// once.
void SerialPort::close() noexcept {
  if (fd < 0) return;
  if (savedValid) (void)::tcsetattr(fd, TCSANOW, &saved);
  savedValid = false;
  (void)::ioctl(fd, TIOCNXCL);
  ::close(fd);
  fd = -1;
}
