#pragma once

#include <optional>

// The two number readings of the web protocols. Neither depends on the locale
// settings of the process beyond the "C" locale, which the program never changes.

// Leading white space (blank, TAB, LF, VT, FF, CR), an optional sign, then
// decimal digits up to the first other character. A number outside the signed
// 32-bit range gives the nearer limit. nullopt when no digit follows the sign
// (or the white space), and for a null text.
std::optional<int> tryReadLeadingInteger(const char* text) noexcept;

// The same reading, 0 without digits.
int readLeadingInteger(const char* text) noexcept;

// The standard text-to-double reading, where the text begins with a decimal or
// hexadecimal number: white space, an optional sign, then a digit, or a point
// and a digit. nullopt for every other text ("abc", "-", "", ".", "inf",
// "nan") and for a null text.
std::optional<double> tryReadLeadingNumber(const char* text) noexcept;

// The standard text-to-double reading: sign, decimals, exponent, hexadecimal,
// "inf" and "nan" forms; 0 when the text does not begin with a number.
double readLeadingNumber(const char* text) noexcept;
