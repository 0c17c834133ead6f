// Writes the RDS sections of the first 300 blocks of the biphase test signal
// (seed 20261214, 2040 frames at 192000 Hz per block), one after the other.
// Usage: tessaryn-make-rds-golden <output file>

#include <cstdio>
#include <memory>
#include <vector>

#include "codec/RdsBitExtractor.h"
#include "codec/support/BiphaseSignal.h"
#include "settings/TessarynInstanceConfig.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  TessarynInstanceConfig config;
  auto extractor = std::make_unique<RdsBitExtractor>(config);
  CodecTest::BiphaseSignal signal(20261214);
  std::vector<CodecTest::RdsFrame> frames(2040);
  std::vector<uint8_t> bytes;
  for (int b = 0; b < 300; ++b) {
    signal.next(frames.data(), 2040);
    extractor->setNominalIncrement(1187.5f / 192000.0f);
    uint8_t out[RdsBitExtractor::kMaxSectionBytes];
    const int32_t n = extractor->extract(frames.data(), 2040, out);
    bytes.insert(bytes.end(), out, out + n);
  }
  FILE* file = std::fopen(argv[1], "wb");
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%zu bytes\n", bytes.size());
  return 0;
}
