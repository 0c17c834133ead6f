// termios2 lives in <asm/termbits.h>, which cannot share a translation unit with
// <termios.h>; so no own header is included first here.
#include <asm/termbits.h>
#include <sys/ioctl.h>

bool setSerialBaudOther(int fd, int baudRate) noexcept {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~CBAUD;
  tio.c_cflag |= BOTHER;
  tio.c_ispeed = static_cast<speed_t>(baudRate);
  tio.c_ospeed = static_cast<speed_t>(baudRate);
  return ioctl(fd, TCSETS2, &tio) == 0;
}

int readSerialBaudOther(int fd) noexcept {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return -1;
  return static_cast<int>(tio.c_ospeed);
}
