#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "codec/tables/QuantizerLevelTable.h"

class TessarynInstanceConfig;

// The constant data of a current encoder's quantiser: eight level tables (table k has 32 << k
// levels) and the two step bounds. Quantizer<double, 1> serves stream versions "2" and "3",
// Quantizer<float, 1> version "4"; the float tables are the double levels rounded once to
// single precision. The integer parameter carries no meaning; only these two exist.
//
// Every level is part of the stream format: the encoders rebuild their prediction history
// from the levels, so construction is bit-exact on every build (see NumericBuildGuard.h).
// Look-ups go through the functions of QuantizerLookup.h, never by hand.
//
// About 260 KB (double) or 130 KB (float): copying is deleted. Build one as a member, by
// placement over 64-byte-aligned storage, or through makeSharedQuantizer.
template <typename T, int V>
struct alignas(64) Quantizer {
  static_assert((std::is_same_v<T, double> || std::is_same_v<T, float>) && V == 1,
                "only Quantizer<double, 1> and Quantizer<float, 1> exist");

  // Stores config (null allowed; never dereferenced), sets minScale = 100000, minStep = 2^-15
  // and fills all eight tables; entries from levelCount on are set to +0. Allocates nothing.
  explicit Quantizer(TessarynInstanceConfig* config) noexcept;

  Quantizer(const Quantizer&) = delete;
  Quantizer& operator=(const Quantizer&) = delete;

  TessarynInstanceConfig* config; // the owning encoder's configuration; not owned, not read
  T minScale;                     // lower bound of a channel's quality scale factor (float encoder)
  QuantizerLevelTable<T> tables[kQuantizerTableCount];
  T minStep;                      // smallest quantiser step of a channel, 2^-15 when built
};

extern template struct Quantizer<double, 1>;
extern template struct Quantizer<float, 1>;

static_assert(std::is_standard_layout_v<Quantizer<double, 1>>);
static_assert(std::is_standard_layout_v<Quantizer<float, 1>>);
static_assert(std::is_trivially_destructible_v<Quantizer<double, 1>>);
static_assert(std::is_trivially_destructible_v<Quantizer<float, 1>>);
static_assert(!std::is_copy_constructible_v<Quantizer<double, 1>> && !std::is_copy_assignable_v<Quantizer<double, 1>>);
static_assert(alignof(Quantizer<double, 1>) == 64 && alignof(Quantizer<float, 1>) == 64);
namespace quantizer_layout { // offsetof takes no template-id with a comma
using Double = Quantizer<double, 1>;
using Float = Quantizer<float, 1>;
} // namespace quantizer_layout
static_assert(offsetof(quantizer_layout::Double, config) == 0);
static_assert(offsetof(quantizer_layout::Double, minScale) == sizeof(void*));
static_assert(offsetof(quantizer_layout::Double, tables) == 64);
static_assert(offsetof(quantizer_layout::Double, minStep) ==
              64 + kQuantizerTableCount * sizeof(QuantizerLevelTable<double>));
static_assert(offsetof(quantizer_layout::Float, config) == 0);
static_assert(offsetof(quantizer_layout::Float, minScale) == sizeof(void*));
static_assert(offsetof(quantizer_layout::Float, tables) == 64);
static_assert(offsetof(quantizer_layout::Float, minStep) ==
              64 + kQuantizerTableCount * sizeof(QuantizerLevelTable<float>));

// A separately allocated quantizer for one encoder channel. Never returns null: a failed
// allocation of the quantizer or of the shared pointer's control block throws std::bad_alloc,
// and in the latter case the quantizer's storage has already been returned. The aligned
// operator new / delete follow alignas(64); plain new (not make_shared) keeps the object in
// storage of its own, released with the matching aligned delete.
template <typename T>
std::shared_ptr<Quantizer<T, 1>> makeSharedQuantizer(TessarynInstanceConfig* config) {
  return std::shared_ptr<Quantizer<T, 1>>(new Quantizer<T, 1>(config));
}
