/*
 * Checks the family and both pointers, copies the text into a bounded local buffer, cuts off any
 * IPv6 scope and lets inet_pton parse the rest.
 */
#include "params/ParseIpAddress.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

bool parseIpAddress(int family, const char* text, void* out) {
  if (text == nullptr || out == nullptr) return false;
  if (family != AF_INET && family != AF_INET6) return false;
  char buffer[66];
  std::strncpy(buffer, text, sizeof buffer - 1);
  buffer[sizeof buffer - 1] = '\0';
  if (family == AF_INET6) {
    if (char* scope = std::strchr(buffer, '%')) *scope = '\0';
  }
  // The address is parsed into a local first, so a failed parse leaves out untouched.
  unsigned char address[16];
  if (inet_pton(family, buffer, address) != 1) return false;
  std::memcpy(out, address, family == AF_INET ? 4 : 16);
  return true;
}
