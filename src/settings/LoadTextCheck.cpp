/*
 * Judges, before a settings-file text is set, whether the parameter would take it as written. The
 * parameter's kind is found by dynamic_cast in a fixed order: integer, float, switch or window,
 * then choice. Numeric kinds go through wholeNumber.
 */
#include "settings/LoadTextCheck.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PWave.h"

namespace {

// The text as a finite number, or false when anything but blanks surrounds it.
bool wholeNumber(const char* text, double& number) {
  char* end = nullptr;
  number = std::strtod(text, &end);
  // strtod skips leading blanks itself. end == text means nothing was parsed, and an infinite or
  // NaN result counts as no number; for example "1e999" overflows to infinity and is refused.
  if (end == text || !std::isfinite(number)) return false;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end)) != 0) ++end;
  return *end == '\0';
}

}  // namespace

LoadTextVerdict checkLoadText(const Param& p, const char* text) {
  double number = 0.0;
  if (const auto* i = dynamic_cast<const PInt*>(&p)) {
    if (!wholeNumber(text, number)) return LoadTextVerdict::kNotANumber;
    // The bounds are compared as doubles, so "5.5" with range [0, 10] is taken.
    const bool inside = number >= static_cast<double>(i->minimum) && number <= static_cast<double>(i->maximum);
    return inside ? LoadTextVerdict::kTaken : LoadTextVerdict::kOutOfRange;
  }
  if (const auto* f = dynamic_cast<const PFloat*>(&p)) {
    if (!wholeNumber(text, number)) return LoadTextVerdict::kNotANumber;
    // The value is narrowed to float before the compare; for example "1.00000001" with maximum 1
    // rounds to 1.0f and is taken.
    const auto x = static_cast<float>(number);
    return x >= f->minimum && x <= f->maximum ? LoadTextVerdict::kTaken : LoadTextVerdict::kOutOfRange;
  }
  if (dynamic_cast<const PBool*>(&p) != nullptr || dynamic_cast<const PWave*>(&p) != nullptr) {
    return wholeNumber(text, number) ? LoadTextVerdict::kTaken : LoadTextVerdict::kNotANumber;
  }
  if (const auto* e = dynamic_cast<const PEnum*>(&p)) {
    // A list that keeps unknown texts accepts anything, so matchText is not consulted.
    if (e->keepsUnknown) return LoadTextVerdict::kTaken;
    bool matched = false;
    (void)e->matchText(text, matched);
    return matched ? LoadTextVerdict::kTaken : LoadTextVerdict::kUnknownChoice;
  }
  // Any other kind, texts included, is taken unchecked.
  return LoadTextVerdict::kTaken;
}
