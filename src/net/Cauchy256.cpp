#include "net/Cauchy256.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/VectorExtension.h"

namespace {

#include "net/Cauchy256Tables.inc"

// GF(2^8) with x^8 + x^7 + x^2 + x + 1; 2 generates the multiplicative group.
constexpr unsigned kPolynomial = 0x187;

struct FieldTables {
  uint8_t exp[512];  // doubled so that log a + log b needs no reduction
  uint8_t log[256];
};

FieldTables field;
std::once_flag fieldOnce;

void buildField() {
  unsigned value = 1;
  for (int i = 0; i < 255; ++i) {
    field.exp[i] = static_cast<uint8_t>(value);
    field.exp[i + 255] = static_cast<uint8_t>(value);
    field.log[value] = static_cast<uint8_t>(i);
    value <<= 1;
    if (value & 0x100) value ^= kPolynomial;
  }
  field.exp[510] = field.exp[0];
  field.exp[511] = field.exp[1];
  field.log[0] = 0;  // never used: 0 is not divided or multiplied through the logs
}

inline uint8_t times2(uint8_t a) noexcept {
  return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? (kPolynomial & 0xFF) : 0));
}

// a / b for b != 0; 0 / b = 0.
inline uint8_t divide(uint8_t a, uint8_t b) noexcept {
  if (a == 0) return 0;
  return field.exp[field.log[a] + 255 - field.log[b]];
}

// Coefficient of recovery row y (1..m-1) for data column x.
inline uint8_t coefficient(int m, int y, int x) noexcept {
  switch (m) {
    case 2: return kCauchyRowsM2[(y - 1) * (256 - m) + x];
    case 3: return kCauchyRowsM3[(y - 1) * (256 - m) + x];
    case 4: return kCauchyRowsM4[(y - 1) * (256 - m) + x];
    case 5: return kCauchyRowsM5[(y - 1) * (256 - m) + x];
    case 6: return kCauchyRowsM6[(y - 1) * (256 - m) + x];
    default: break;
  }
  const int n = m - 7;
  const uint8_t g = kCauchyY[y - 1];
  if (x == 0) return divide(1, static_cast<uint8_t>(1 ^ g));
  const int offset = n * 249 - n * (n + 1) / 2;
  const uint8_t b = kCauchyX[offset + x - 1];
  return divide(b, static_cast<uint8_t>(b ^ g));
}

// The XOR kernels. Their results cannot depend on the instruction set, so an
// AVX2 build of each is chosen once at run time where the processor has it (a
// plain function pointer: no ifunc, which sanitizer runtimes cannot take).
__attribute__((always_inline)) inline void xorIntoBody(uint8_t* __restrict dst, const uint8_t* __restrict src,
                                                       size_t n) noexcept {
  for (size_t i = 0; i < n; ++i) dst[i] ^= src[i];
}

// Builds the two 16-entry windows of one data column's strip and adds the
// column's contribution to every recovery row strip. `stride` is the padded strip
// width (a multiple of 32); `masks[r][b]` is the field element of row r + 1 times
// 2^b, whose bits select the sub-blocks.
__attribute__((always_inline)) inline void accumulateColumnBody(FecWorkspace& ws, const uint8_t (*masks)[8],
                                                                int rowCount, size_t stride) noexcept {
  for (int half = 0; half < 2; ++half) {
    uint8_t (*window)[FecWorkspace::kStripBytes] = ws.windows[half];
    for (unsigned v = 3; v < 16; ++v) {
      if ((v & (v - 1)) == 0) continue;  // single sub-blocks were copied in
      const unsigned low = v & (~v + 1);
      const uint8_t* __restrict a = window[v ^ low];
      const uint8_t* __restrict b = window[low];
      uint8_t* __restrict d = window[v];
      for (size_t i = 0; i < stride; ++i) d[i] = a[i] ^ b[i];
    }
  }
  for (int r = 0; r < rowCount; ++r) {
    for (int b = 0; b < 8; ++b) {
      const unsigned mask = masks[r][b];
      uint8_t* __restrict d = ws.rows[r][b];
      const uint8_t* __restrict lo = ws.windows[0][mask & 15];
      const uint8_t* __restrict hi = ws.windows[1][mask >> 4];
      if ((mask & 15) && (mask >> 4)) {
        for (size_t i = 0; i < stride; ++i) d[i] ^= lo[i] ^ hi[i];
      } else if (mask & 15) {
        for (size_t i = 0; i < stride; ++i) d[i] ^= lo[i];
      } else if (mask >> 4) {
        for (size_t i = 0; i < stride; ++i) d[i] ^= hi[i];
      }
    }
  }
}

void xorIntoBaseline(uint8_t* dst, const uint8_t* src, size_t n) noexcept { xorIntoBody(dst, src, n); }
__attribute__((target("avx2"))) void xorIntoAvx2(uint8_t* dst, const uint8_t* src, size_t n) noexcept {
  xorIntoBody(dst, src, n);
}
void accumulateColumnBaseline(FecWorkspace& ws, const uint8_t (*masks)[8], int rowCount, size_t stride) noexcept {
  accumulateColumnBody(ws, masks, rowCount, stride);
}
__attribute__((target("avx2"))) void accumulateColumnAvx2(FecWorkspace& ws, const uint8_t (*masks)[8], int rowCount,
                                                          size_t stride) noexcept {
  accumulateColumnBody(ws, masks, rowCount, stride);
}

// Chosen once by cauchy_256_init, before the first encode.
void (*xorInto)(uint8_t*, const uint8_t*, size_t) noexcept = xorIntoBaseline;
void (*accumulateColumn)(FecWorkspace&, const uint8_t (*)[8], int, size_t) noexcept = accumulateColumnBaseline;

void initialise() {
  buildField();
  if (Platform::hasAvx2Vectors()) {
    xorInto = xorIntoAvx2;
    accumulateColumn = accumulateColumnAvx2;
  }
}

}  // namespace

int cauchy_256_init() {
  std::call_once(fieldOnce, initialise);
  return 0;
}

int cauchy_256_encode(int k, int m, const uint8_t* data[], void* recovery, int blockBytes,
                      FecWorkspace& ws) noexcept {
  if (data == nullptr || recovery == nullptr || blockBytes <= 0 || k < 0 || m < 0) return -1;
  auto* out = static_cast<uint8_t*>(recovery);
  const size_t bytes = static_cast<size_t>(blockBytes);

  // Step 1: one data block repeats unchanged in every recovery block.
  if (k <= 1) {
    for (int y = 0; y < m; ++y) std::memcpy(out + y * bytes, data[0], bytes);
    return 0;
  }
  if (m == 0) return 0;

  cauchy_256_init();

  // Step 2: recovery block 0 is the XOR of the data blocks.
  std::memcpy(out, data[0], bytes);
  for (int x = 1; x < k; ++x) xorInto(out, data[x], bytes);
  if (m == 1) return 0;
  if (k + m > 256 || blockBytes % 8 != 0) return -1;

  // Step 3: rows 1..m-1 as the bit-matrix product, strip by strip of the
  // sub-blocks (one strip for blocks of up to 4096 bytes).
  const int rowCount = m - 1;
  const size_t sub = bytes / 8;
  uint8_t masks[FecWorkspace::kMaxRows][8];
  for (size_t start = 0; start < sub; start += FecWorkspace::kStripBytes) {
    const size_t width = std::min(FecWorkspace::kStripBytes, sub - start);
    const size_t stride = (width + 31) & ~size_t{31};
    for (int r = 0; r < rowCount; ++r) {
      for (int b = 0; b < 8; ++b) std::memset(ws.rows[r][b], 0, stride);
    }
    std::memset(ws.windows, 0, sizeof ws.windows);
    for (int x = 0; x < k; ++x) {
      for (int r = 0; r < rowCount; ++r) {
        uint8_t e = coefficient(m, r + 1, x);
        for (int b = 0; b < 8; ++b) {
          masks[r][b] = e;
          e = times2(e);
        }
      }
      for (int j = 0; j < 8; ++j) {
        std::memcpy(ws.windows[j >> 2][1u << (j & 3)], data[x] + j * sub + start, width);
      }
      accumulateColumn(ws, masks, rowCount, stride);
    }
    for (int r = 0; r < rowCount; ++r) {
      uint8_t* row = out + static_cast<size_t>(r + 1) * bytes;
      for (int b = 0; b < 8; ++b) std::memcpy(row + b * sub + start, ws.rows[r][b], width);
    }
  }
  return 0;
}

int cauchy_256_encode(int k, int m, const uint8_t* data[], void* recovery, int blockBytes) {
  thread_local std::unique_ptr<FecWorkspace> workspace;
  if (!workspace) workspace = std::make_unique<FecWorkspace>();
  return cauchy_256_encode(k, m, data, recovery, blockBytes, *workspace);
}
