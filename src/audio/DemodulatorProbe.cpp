/*
 * Drives a standalone MpxDemodulator the way the sound-card path does and reports what each hop
 * yields, and renders a rate's constant tables as text. feed cuts any stream into chunks of at
 * most kChunk samples for pushChunk, which sets up the band masks and resets on the first chunk
 * only, writes each chunk into the input ring, then calls readBlock while a whole window is
 * queued. Frames go to onFrames and a Hop record to onHop. dumpTables builds a separate
 * demodulator without configuration and formats its masks, loop constants, tapers and carrier
 * tables.
 */
#include "audio/DemodulatorProbe.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

DemodulatorProbe::DemodulatorProbe(TessarynInstanceConfig* config, uint32_t rate)
    : demod(std::make_unique<MpxDemodulator>(config)),
      rate(rate),
      frames(std::make_unique<DemodulatedFrame[]>(MpxDemodulator::kHop)) {}

// For example, 2500 samples go in as chunks of 1024, 1024 and 452; a count of 0 makes no call at
// all.
void DemodulatorProbe::feed(const float* samples, size_t count, const FrameSink& onFrames, const HopSink& onHop) {
  while (count > 0) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(count, kChunk));
    pushChunk(samples, chunk, onFrames, onHop);
    samples += chunk;
    count -= chunk;
  }
}

void DemodulatorProbe::pushChunk(const float* samples, uint32_t count, const FrameSink& onFrames,
                                 const HopSink& onHop) {
  // The set-up uses the rate fixed at construction and runs once; later chunks never rebuild the
  // masks or reset the demodulator.
  if (!started) {
    started = true;
    demod->setupBandMasks(rate);
    demod->reset();
  }
  demod->inputBuffer.write(samples, count);
  // A loop rather than one call, so that no whole window stays queued after the chunk.
  while (demod->inputBuffer.available() >= MpxDemodulator::kWindow) {
    const uint32_t n = demod->readBlock(frames.get(), MpxDemodulator::kHop);
    // n can be 0 when no reconstructed samples are finished yet; onFrames is then skipped, but
    // onHop still reports and the hop index still advances.
    if (n > 0 && onFrames) onFrames(frames.get(), n);
    if (onHop) {
      onHop(Hop{hops, demod->rdsQuadrature, demod->pilotPower, MpxDemodulator::pilotLevel(demod->pilotPower),
                demod->pllFrequency});
    }
    ++hops;
    if (!demod->hasFft()) break;  // nothing is consumed without transforms
  }
}

namespace {

void appendBand(std::string& out, const char* name, const BandMask& mask, uint32_t rate) {
  // The spacing of the 4096 bins: at 192000 Hz it is 46.875 Hz.
  const float binWidth = static_cast<float>(rate) * (1.0f / 4096.0f);
  auto line = std::back_inserter(out);
  fmt::format_to(line, "{}.lowBin {}\n", name, mask.lowBin(rate));
  fmt::format_to(line, "{}.highBin {}\n", name, mask.highBin(rate));
  fmt::format_to(line, "{}.skirtFactor {:.9g}\n", name, bandMaskSkirtFactor(mask.transitionHz, binWidth));
  fmt::format_to(line, "{}.lowerLastIndex {}\n", name, mask.lowerLastIndex);
  fmt::format_to(line, "{}.upperFirstIndex {}\n", name, mask.upperFirstIndex);
  fmt::format_to(line, "{}.upperLastIndex {}\n", name, mask.upperLastIndex);
  int lastNonZero = -1;
  // Scans 4097 gains, 0 to 4096 inclusive; with none non-zero lastNonZero stays -1, which prints
  // as bin 0 (integer division truncates) and gain 0.
  for (int i = 0; i <= 4096; ++i) {
    if (mask.gains[i] != 0.0f) lastNonZero = i;
  }
  fmt::format_to(line, "{}.lastNonZeroBin {}\n", name, lastNonZero / 2);
  fmt::format_to(line, "{}.lastNonZeroGain {:.9g}\n", name, lastNonZero >= 0 ? mask.gains[lastNonZero] : 0.0f);
}

// Only a strictly greater value replaces best, so ties keep the first index, and a count of 0 or 1
// returns 0.
uint32_t argMax(const float* values, uint32_t count) {
  uint32_t best = 0;
  for (uint32_t i = 1; i < count; ++i) {
    if (values[i] > values[best]) best = i;
  }
  return best;
}

}  // namespace

std::string DemodulatorProbe::dumpTables(uint32_t rate) {
  // No configuration, so nothing is logged; only setupBandMasks runs, since only constants are
  // read and no samples pass.
  auto demod = std::make_unique<MpxDemodulator>(nullptr);
  demod->setupBandMasks(rate);
  std::string out;
  auto line = std::back_inserter(out);
  fmt::format_to(line, "rate {}\n", rate);
  appendBand(out, "audio", demod->audioBandMask, rate);
  appendBand(out, "pilot", demod->pilotBandMask, rate);
  appendBand(out, "rds", demod->rdsBandMask, rate);
  fmt::format_to(line, "pll.nominalFrequency {:.9g}\n", demod->pllNominalFrequency);
  fmt::format_to(line, "pll.twoSinNominal {:.9g}\n", demod->pllTwoSinNominal);
  fmt::format_to(line, "pll.quadratureScale {:.9g}\n", demod->pllQuadratureScale);
  fmt::format_to(line, "pll.minFrequency {:.9g}\n", demod->pllMinFrequency);
  fmt::format_to(line, "pll.maxFrequency {:.9g}\n", demod->pllMaxFrequency);
  fmt::format_to(line, "pll.cyclesPerRadian {:.9g}\n", demod->pllCyclesPerRadian);
  // Both ends of the 1024-entry overlap and the two entries on either side of its middle.
  for (uint32_t i : {0u, 511u, 512u, 1023u}) {
    fmt::format_to(line, "fadeInWindow[{}] {:.9g}\n", i, demod->fadeInWindow[i]);
  }
  fmt::format_to(line, "fadeOutWindow[0] {:.9g}\n", demod->fadeOutWindow[0]);
  for (uint32_t i : {0u, 511u, 512u, 1023u}) {
    // The product of analysis and synthesis taper, which gives back the cross-fade value.
    fmt::format_to(line, "crossFadeIn[{}] {:.9g}\n", i, demod->fadeInWindow[i] * demod->synthesisFadeInWindow[i]);
  }
  const uint32_t inPeak = argMax(demod->synthesisFadeInWindow, MpxDemodulator::kOverlap);
  const uint32_t outPeak = argMax(demod->synthesisFadeOutWindow, MpxDemodulator::kOverlap);
  fmt::format_to(line, "synthesisFadeInWindow[0] {:.9g}\n", demod->synthesisFadeInWindow[0]);
  fmt::format_to(line, "synthesisFadeInWindow[1023] {:.9g}\n", demod->synthesisFadeInWindow[1023]);
  fmt::format_to(line, "synthesisFadeInWindow.peakIndex {}\n", inPeak);
  fmt::format_to(line, "synthesisFadeInWindow.peak {:.9g}\n", demod->synthesisFadeInWindow[inPeak]);
  fmt::format_to(line, "synthesisFadeOutWindow[0] {:.9g}\n", demod->synthesisFadeOutWindow[0]);
  fmt::format_to(line, "synthesisFadeOutWindow[1023] {:.9g}\n", demod->synthesisFadeOutWindow[1023]);
  fmt::format_to(line, "synthesisFadeOutWindow.peakIndex {}\n", outPeak);
  // The first entry, a quarter cycle in, and entry 4096, one whole pilot cycle.
  for (uint32_t j : {0u, 1024u, 4096u}) {
    const CarrierEntry& e = demod->carrierTable[j];
    fmt::format_to(line, "carrierTable[{}] {:.9g} {:.9g} {:.9g} {:.9g}\n", j, e.pilotSine, e.stereoSine, e.rdsSine,
                   e.stereoCosine);
    fmt::format_to(line, "rdsCosineTable[{}] {:.9g}\n", j, demod->rdsCosineTable[j]);
  }
  return out;
}
