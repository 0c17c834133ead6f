#pragma once

#include <string>

// The system's text for an errno value: at most 254 characters, trailing CR/LF
// removed, "" when the system has no text for the code or it does not fit.
// Thread-safe. (The name is kept from the original platform's error texts.)
std::string windowsErrorText(int errorCode);

// The same rules for getaddrinfo() result codes (gai_strerror).
std::string addressErrorText(int gaiCode);

// The shared rules on a raw system text; exposed for tests.
std::string cleanErrorText(const char* raw);
