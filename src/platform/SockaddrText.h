#pragma once

#include <cstddef>

// The numeric text of an IPv4 (AF_INET, 4 bytes) or IPv6 (AF_INET6, 16 bytes)
// address, without a port: "192.168.1.10", "::1". Writes into buffer and
// returns it; for another family, or when the text does not fit in capacity
// characters (NUL included), returns null and leaves the buffer unchanged.
char* sockaddrToText(int family, const void* addressBytes, char* buffer, size_t capacity) noexcept;
