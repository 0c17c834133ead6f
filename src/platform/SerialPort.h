#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>

// A serial-like character device read in raw mode: the GPS reader's device.
//
// open() takes only character devices (stat before the open, fstat after it),
// opens without blocking and without becoming the controlling terminal, and on a
// terminal takes exclusive use, saves the whole termios and switches to raw
// non-canonical input (bytes delivered as they arrive, VMIN 0, VTIME 0). A
// numbered port (`lineSettings`) is also set to 8 data bits, one stop bit, no
// parity and the given baud rate; rates without a termios constant go through
// termios2 with BOTHER. Failures to set the terminal are ignored. close()
// restores the saved termios before closing.
//
// One owner thread at a time; not copyable.
class SerialPort {
 public:
  enum class OpenResult { kOpened, kSystemError, kNotCharacterDevice };
  enum class ReadResult { kData, kNoData, kEndOfFile, kError };

  SerialPort() = default;
  ~SerialPort() { close(); }
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // errorNumber receives errno for kSystemError.
  OpenResult open(const char* path, bool lineSettings, int baudRate, int& errorNumber) noexcept;

  // Waits at most timeoutMs for data, then reads at most capacity bytes.
  // kNoData: time-out or EAGAIN. kEndOfFile: the device was readable (or hung
  // up) and read returned 0. kError: errorNumber holds errno (a pseudo-terminal
  // whose master closed gives EIO).
  ReadResult read(uint8_t* buffer, size_t capacity, int timeoutMs, size_t& got, int& errorNumber) noexcept;

  void close() noexcept;
  bool isOpen() const noexcept { return fd >= 0; }
  int descriptor() const noexcept { return fd; }

 private:
  int fd = -1;
  bool savedValid = false;
  struct termios saved {};
};

// Sets a baud rate that has no termios constant (termios2, BOTHER) on an open
// terminal; false when the driver refuses. Kept apart: <asm/termbits.h> clashes
// with <termios.h>.
bool setSerialBaudOther(int fd, int baudRate) noexcept;
// The output baud rate as termios2 reports it; -1 on failure.
int readSerialBaudOther(int fd) noexcept;
