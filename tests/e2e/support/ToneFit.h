#pragma once

#include <span>

namespace E2e {

// Residual of a least-squares fit of a sine of `cyclesPerSample` (amplitude,
// phase and DC) to x, relative to the fitted tone's power, in dB (negative
// when the tone dominates). `amplitude` receives the fitted tone's amplitude.
double sineFitResidualDb(std::span<const double> x, double cyclesPerSample, double& amplitude);

}  // namespace E2e
