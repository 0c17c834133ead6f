#pragma once

#include <cstddef>
#include <string>

// Text helpers shared by the numeric parameters. Formats come only from the
// parameter tree; user texts are only ever arguments.
namespace ParamTextFormat {

// The first conversion of a label format: from the first '%' through the first
// of the given conversion letters, at most 31 characters. Gives false (and an
// empty spec) when there is no '%', no such letter, or something between them
// that is not a flag, width, precision or length character.
bool firstConversion(const char* format, const char* letters, char* spec, std::size_t capacity);

// A "%d"/"%i" conversion rewritten for a long long argument ("%5d" -> "%5lld").
bool integerConversion(const char* format, char* spec, std::size_t capacity);

// Replaces each '+' or '-' that is followed only by zeros and decimal points up
// to a space or the end with a space (a signed zero loses its sign).
void applySignRule(char* text) noexcept;

// "%.09f" with trailing zeros and then a trailing decimal point removed.
std::string trimmedFloatText(float value);

}  // namespace ParamTextFormat
