#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/AlignedNew.h"

// Cauchy Reed-Solomon encoder over GF(2^8) (reducing polynomial 0x187) producing
// the recovery blocks that receivers of the stream decode. The output is fixed
// bit for bit by the coefficient tables of Cauchy256Tables.inc and the bit-matrix
// product below; reference vectors are in tests/data/fec.

// Working memory of one encoder run: the 16-entry XOR windows of one data column
// and the recovery rows being accumulated, for sub-block strips of up to
// kStripBytes bytes. Allocate once (about 1 MiB) and reuse; not shared between
// threads that encode at the same time.
struct FecWorkspace : AlignedNew<FecWorkspace> {
  static constexpr size_t kStripBytes = 512;  // a 4096-byte block has 512-byte sub-blocks
  static constexpr int kMaxRows = 255;        // recovery rows 1..255 beyond the XOR row

  alignas(64) uint8_t windows[2][16][kStripBytes];  // combinations of sub-blocks 0-3 and 4-7
  alignas(64) uint8_t rows[kMaxRows][8][kStripBytes];
};

// Prepares the field tables once per process; idempotent and thread-safe.
// Returns 0.
int cauchy_256_init();

// Writes m recovery blocks of blockBytes bytes each, end to end, into recovery,
// from the k data blocks data[0..k-1]. Returns 0 on success, -1 when k + m > 256
// or blockBytes is not a multiple of 8 (with k >= 2 and m >= 2; block 0 may
// already be written then). Uses a workspace of the calling thread, allocated on
// its first call; real-time callers pass their own.
int cauchy_256_encode(int k, int m, const uint8_t* data[], void* recovery, int blockBytes);

// The same with caller-provided working memory: allocates nothing.
int cauchy_256_encode(int k, int m, const uint8_t* data[], void* recovery, int blockBytes,
                      FecWorkspace& workspace) noexcept;
