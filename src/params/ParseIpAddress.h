#pragma once

// Converts an address text of family AF_INET or AF_INET6 (the platform's
// values). At most 65 characters take part; an IPv6 scope suffix ("%eth0") is
// dropped. On success stores the 4 address bytes (IPv4, in text order) or the
// 16 bytes (IPv6) into out and returns true; otherwise returns false and leaves
// out unchanged.
bool parseIpAddress(int family, const char* text, void* out);
