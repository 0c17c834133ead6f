// Writes protected packets for an independent AES check (check_protection.sh).
// Usage: tessaryn-protect-tool <output dir> <seed> <random count>
// For every packet NNN it writes, into the output dir:
//   NNN.head   byte 0 of the protected packet
//   NNN.enc    offsets 1..E (E = n with its low four bits cleared)
//   NNN.tail   offsets E+1..n
//   NNN.expect P[0], the CRC-8/SMBUS of P[1..n-1] computed bit by bit, P[1..n-1]
// and one line "NNN <key hex>" per packet on standard output. Every packet
// uses a fresh random key, handed over as the pending key.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "net/StreamEncryptor.h"
#include "settings/TessarynInstanceConfig.h"

namespace {
uint8_t bitwiseCrc8(const uint8_t* data, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x07) : static_cast<uint8_t>(crc << 1);
  }
  return crc;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, n, f) == n || n == 0;
  return std::fclose(f) == 0 && ok;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <output dir> <seed> <random count>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const unsigned seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const int randomCount = std::atoi(argv[3]);
  std::fprintf(stderr, "seed=%u\n", seed);
  std::mt19937 random(seed);

  std::vector<uint32_t> lengths = {1, 15, 16, 17, 4095};
  std::uniform_int_distribution<uint32_t> anyLength(1, 4095);
  for (int i = 0; i < randomCount; ++i) lengths.push_back(anyLength(random));

  TessarynInstanceConfig config;
  config.encoderSettings.protectionEnabled = true;
  StreamEncryptor encryptor(&config);
  std::uniform_int_distribution<int> anyByte(0, 255);
  int number = 0;
  for (const uint32_t n : lengths) {
    char key[33];
    for (int i = 0; i < 16; ++i) std::snprintf(key + 2 * i, 3, "%02x", anyByte(random));
    config.encoderSettings.writeText(EncoderSettings::kPendingStreamKey, key);

    std::vector<uint8_t> packet(4096, 0);
    for (uint32_t i = 0; i < n; ++i) packet[i] = static_cast<uint8_t>(anyByte(random));
    std::vector<uint8_t> expect;
    expect.push_back(packet[0]);
    expect.push_back(bitwiseCrc8(packet.data() + 1, n - 1));
    expect.insert(expect.end(), packet.begin() + 1, packet.begin() + n);

    if (encryptor.protect(packet.data(), n) != n + 1) {
      std::fprintf(stderr, "packet %d of %u bytes was not protected\n", number, n);
      return 1;
    }
    const uint32_t e = n & ~uint32_t{15};
    char name[16];
    std::snprintf(name, sizeof name, "%03d", number);
    const std::string base = dir + "/" + name;
    if (!writeFile(base + ".head", packet.data(), 1) || !writeFile(base + ".enc", packet.data() + 1, e) ||
        !writeFile(base + ".tail", packet.data() + 1 + e, n - e) ||
        !writeFile(base + ".expect", expect.data(), expect.size())) {
      std::fprintf(stderr, "cannot write %s\n", base.c_str());
      return 1;
    }
    std::printf("%s %s\n", name, key);
    ++number;
  }
  return 0;
}
