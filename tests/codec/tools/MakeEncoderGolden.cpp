// Writes the golden payload files of the current and the legacy encoders:
//   tessaryn-make-encoder-golden --write <folder>
// Regenerating them changes the stream format's reference; commit with a reason.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/support/EncoderGoldenDriver.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--write") != 0) {
    std::fprintf(stderr, "usage: %s --write <folder>\n", argv[0]);
    return 2;
  }
  std::vector<EncoderGolden::Case> all = EncoderGolden::cases();
  all.insert(all.end(), EncoderGolden::legacyCases().begin(), EncoderGolden::legacyCases().end());
  for (const EncoderGolden::Case& c : all) {
    const std::vector<uint8_t> file = EncoderGolden::runCase(c);
    const std::string path = std::string(argv[2]) + "/" + c.name + ".bin";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::fclose(out);
    std::printf("%s: %zu bytes\n", path.c_str(), file.size());
  }
  return 0;
}
