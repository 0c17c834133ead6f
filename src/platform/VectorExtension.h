#pragma once

// The widest vector extension that code paths chosen at load time may use.
// Every path computes the same bits as the baseline, so the choice changes
// only the speed. Safe to call before main (static initialisers).
//
// TESSARYN_BASELINE_VECTORS=1 in the environment keeps every such path on the
// baseline (SSE2), so the baseline forms can be run on any processor.
namespace Platform {

enum class VectorExtension { kBaseline, kAvx2, kAvx512vl };

VectorExtension widestVectorExtension() noexcept;

inline bool hasAvx2Vectors() noexcept { return widestVectorExtension() != VectorExtension::kBaseline; }

}  // namespace Platform
