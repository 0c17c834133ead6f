#pragma once

#include <cstddef>

// The first occurrence of pattern in text, byte-exact and case-sensitive; null
// when there is none. An empty pattern is found at the start.
const char* findText(const char* text, const char* pattern) noexcept;
char* findText(char* text, const char* pattern) noexcept;

// The same with ASCII letters compared case-insensitively (no locale).
const char* findTextIgnoreCase(const char* text, const char* pattern) noexcept;
char* findTextIgnoreCase(char* text, const char* pattern) noexcept;

// The leading number of text: leading white space skipped, an optional '+' or
// '-', then the decimal digits up to the first other character; saturates at
// the 32-bit limits; 0 when no digit follows. endOut (optional) receives the
// character after the last digit, or text when there was none.
int leadingNumber(const char* text, const char** endOut = nullptr) noexcept;

// The leading number of the text after the first occurrence of c in text
// (found with findText); 0 when c does not occur.
int numberAfter(const char* text, char c) noexcept;
