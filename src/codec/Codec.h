#pragma once

#include <memory>

#include "codec/ConditionerState.h"
#include "codec/RarerudTraits.h"
#include "codec/tables/Quantizer.h"

class TessarynInstanceConfig;

// The codec state proper of a current encoder: the predictors of the left, right and quad
// channels, the quantizers and the conditioning filters of left and right. Codec<double, 0>
// and Codec<float, 4> are the only instances. Built in this order: the member quantizer, then
// the left and then the right channel quantizer (each 64-byte aligned, held by a shared
// pointer that is never empty once construction has succeeded).
template <typename T, int N>
class Codec {
 public:
  // Throws std::bad_alloc when a channel quantizer cannot be allocated; what was built is
  // released.
  explicit Codec(TessarynInstanceConfig* config);
  virtual ~Codec() = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  TessarynInstanceConfig* owner; // not owned; the worker logs through its logger
  ChannelLpc<T> channelLpc[2];   // left [0], right [1]
  QuadLpc<T> quadLpc;
  std::shared_ptr<Quantizer<T, 1>> channelQuantizers[2]; // left [0], right [1]
  Quantizer<T, 1> quadQuantizer;                         // quad: level table 0 only
  ConditionerState conditioners[2];                      // left [0], right [1]
};

template <typename T, int N>
Codec<T, N>::Codec(TessarynInstanceConfig* config) : owner(config), quadQuantizer(config), conditioners{} {
  channelLpc[0].initialise();
  channelLpc[1].initialise();
  quadLpc.initialise();
  channelQuantizers[0] = makeSharedQuantizer<T>(config);
  channelQuantizers[1] = makeSharedQuantizer<T>(config);
}
