// tessaryn-demod-probe: raw float32 little-endian MPX on stdin, demodulated
// frames on stdout (six float32 each: left, right, quad, pilot, RDS,
// composite); one line per hop and the demodulator's log on stderr.
// --dump-tables R prints the demodulator's constant tables for rate R.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/DemodulatorProbe.h"
#include "logging/LogSink.h"
#include "platform/RealFft.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

class StderrSink final : public TessaLogger::LogSink {
 public:
  StderrSink() : LogSink(TessaLogger::kDebug) {}
  void write(const char* text, size_t length) override { std::fwrite(text, 1, length, stderr); }
  void flush() override { std::fflush(stderr); }
};

int usage() {
  std::fprintf(stderr, "usage: tessaryn-demod-probe [--dump-tables RATE] < input.f32 > frames.f32\n");
  // Exit code 2 for any bad command line.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--dump-tables") == 0) {
    char* end = nullptr;
    const unsigned long rate = std::strtoul(argv[2], &end, 10);
    // Rejects an empty number, trailing characters and values that do not fit in 32 bits before
    // the cast.
    if (end == argv[2] || *end != '\0' || rate > 0xFFFFFFFFul) return usage();
    const std::string text = DemodulatorProbe::dumpTables(static_cast<uint32_t>(rate));
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (argc != 1) return usage();

  // A failed build is only reported; the run goes on.
  if (!RealFft::build()) std::fprintf(stderr, "FFT set-ups could not all be built\n");
  int status = 0;
  {
    // The nested scopes fix teardown order: the probe is destroyed before stdout is flushed and
    // the logger stopped, and config before RealFft::release.
    auto config = std::make_unique<TessarynInstanceConfig>();
    config->logger.addSink(std::make_shared<StderrSink>());
    config->logger.setEnabled(true);
    {
      DemodulatorProbe probe(config.get());
      std::vector<float> input(DemodulatorProbe::kChunk);
      const auto onFrames = [&status](const DemodulatedFrame* frames, uint32_t count) {
        // A short write marks the run failed, but reading continues; status becomes the exit code.
        if (std::fwrite(frames, sizeof(DemodulatedFrame), count, stdout) != count) status = 1;
      };
      const auto onHop = [](const DemodulatorProbe::Hop& hop) {
        std::fprintf(stderr, "hop %u rdsQuadrature %d pilotPower %.9g level %.9g pllFrequency %.9g\n", hop.index,
                     hop.rdsQuadrature ? 1 : 0, static_cast<double>(hop.pilotPower), static_cast<double>(hop.level),
                     static_cast<double>(hop.pllFrequency));
      };
      for (;;) {
        // fread counts whole floats, so the last read may be short and a trailing partial float is
        // dropped. got is passed on as the sample count.
        const size_t got = std::fread(input.data(), sizeof(float), input.size(), stdin);
        // Zero means end of input or a read error; either ends the loop.
        if (got == 0) break;
        probe.feed(input.data(), got, onFrames, onHop);
      }
    }
    std::fflush(stdout);
    config->logger.stop();
  }
  RealFft::release();
  return status;
}
