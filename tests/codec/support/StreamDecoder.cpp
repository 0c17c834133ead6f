/*
 * Decodes coded stream payloads without using the encoder. A BitReader that reads the most
 * significant bit first feeds Tree, a Huffman tree rebuilt from the leaf lists that
 * symbolCodeLeaves (versions 1 to 3) or legacyCodeLeaves (version 0) derive from a run's header.
 * decodeSymbolRun and decodeLegacyRun each read one header, build the tree, then decode symbols
 * until the requested count, expanding zero-run and escape symbols; every run is padded to whole
 * bytes. decodeBody chains the runs for left and right (jointly or as left plus difference) and
 * then quad, each starting where the previous run's bytes end. decodeRdsSection reads the RDS
 * section's fixed fields and its data bits.
 */
#include "codec/support/StreamDecoder.h"

#include <algorithm>
#include <cstdlib>

namespace StreamDecoder {

// Past the end the position still advances, so bytesConsumed keeps counting the missing bits and
// the shortfall shows only through overrun.
uint32_t BitReader::bit() {
  if (position / 8 >= bytes.size()) {
    overrun = true;
    ++position;
    return 0;
  }
  const uint32_t value = (bytes[position / 8] >> (7 - position % 8)) & 1u;
  ++position;
  return value;
}

// Bits accumulate most significant first: reading three bits 1, 0, 1 yields 5.
uint64_t BitReader::bits(uint32_t count) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < count; ++i) value = (value << 1) | bit();
  return value;
}

// Leaves become nodes in their given order, so the first node indices equal the leaf indices.
// Example with A(1), B(1), C(2): A and B merge into a node of weight 2, which upper_bound places
// behind C's equal weight; C then merges first, so C gets code 0, A gets 10 and B gets 11. An
// empty leaf list leaves root at -1.
Tree::Tree(const std::vector<Leaf>& leaves) {
  struct Pending {
    uint64_t weight;
    int32_t node;
  };
  // Kept in ascending weight order; a new entry goes behind every entry of
  // equal or smaller weight, so ties stay in insertion order.
  std::vector<Pending> queue;
  auto insert = [&queue](uint64_t weight, int32_t node) {
    auto at = std::upper_bound(queue.begin(), queue.end(), weight,
                               [](uint64_t w, const Pending& p) { return w < p.weight; });
    queue.insert(at, Pending{weight, node});
  };
  for (const Leaf& leaf : leaves) {
    nodes.push_back(Node{-1, -1, leaf.symbol});
    insert(leaf.weight, static_cast<int32_t>(nodes.size() - 1));
  }
  while (queue.size() >= 2) {
    const Pending a = queue[0];
    const Pending b = queue[1];
    queue.erase(queue.begin(), queue.begin() + 2);
    // The lighter entry a becomes the 0 branch; an internal node's symbol field is unused and is
    // set to 0.
    nodes.push_back(Node{a.node, b.node, 0});
    uint32_t sum = static_cast<uint32_t>(a.weight + b.weight);
    if (sum == 0) sum = 1;
    insert(sum, static_cast<int32_t>(nodes.size() - 1));
  }
  // With a single leaf, the leaf itself is the root, which decode and codeText treat as the
  // one-bit code 0.
  if (!queue.empty()) root = queue[0].node;
}

bool Tree::decode(BitReader& reader, int32_t& symbol) const {
  if (root < 0) return false;
  int32_t at = root;
  if (nodes[at].zero < 0) {
    reader.bit();  // a lone leaf has the one-bit code 0
    symbol = nodes[at].symbol;
    return !reader.overrun;
  }
  // Each bit picks a child until a node without a zero child, which is a leaf, is reached; a read
  // past the input fails instead of yielding a symbol built from zero bits.
  while (nodes[at].zero >= 0) {
    at = reader.bit() != 0 ? nodes[at].one : nodes[at].zero;
    if (reader.overrun) return false;
  }
  symbol = nodes[at].symbol;
  return true;
}

std::string Tree::codeText(int32_t symbol) const {
  // Search every path; the trees here are small.
  struct Step {
    int32_t node;
    std::string code;
  };
  if (root < 0) return "";
  if (nodes[root].zero < 0) return nodes[root].symbol == symbol ? "0" : "";
  // Each stack entry holds a pending node with the bits that lead to it; the 1 branch is pushed
  // last, so it is searched first.
  std::vector<Step> stack{{root, ""}};
  while (!stack.empty()) {
    Step step = stack.back();
    stack.pop_back();
    const Node& node = nodes[step.node];
    if (node.zero < 0) {
      if (node.symbol == symbol) return step.code;
      continue;
    }
    stack.push_back({node.zero, step.code + "0"});
    stack.push_back({node.one, step.code + "1"});
  }
  return "";
}

// Widths stay 1 for the first threshold + 1 bins and then grow like a Fibonacci sequence, each
// width the sum of the two before it, with threshold = max(2, rate / 64 - 2). Example at rate 128:
// threshold 2 gives bins (0,1), (1,1), (2,1), (3,2), (5,3), (8,5), (13,8) and so on. Bins are
// added while the next first magnitude is at most 254, so the last bin can reach past 254.
std::vector<std::pair<uint32_t, uint32_t>> binLayout(int32_t rate) {
  const int64_t index = std::max<int64_t>(rate, 0) / 64;
  const int64_t threshold = std::max<int64_t>(2, index - std::min<int64_t>(index, 2));
  std::vector<int64_t> widths{1};
  std::vector<std::pair<uint32_t, uint32_t>> bins;
  int64_t first = 0;
  for (size_t i = 0; first <= 254; ++i) {
    if (i >= widths.size()) {
      const int64_t before = i >= 2 ? widths[i - 2] : 1;
      widths.push_back(static_cast<int64_t>(i - 1) >= threshold ? widths[i - 1] + before : widths[i - 1]);
    }
    bins.emplace_back(static_cast<uint32_t>(first), static_cast<uint32_t>(widths[i]));
    first += widths[i];
  }
  // The nominal width of the bin after the last, for completeness of the list.
  return bins;
}

// Insertion order decides ties in Tree: first the ±255 escape leaves when the escape weight is
// nonzero, then the zero-run symbol 256 with weight 1, then each nonempty bin's magnitudes,
// positive before negative with equal weight. A header value s becomes the weight 1024·s − 512.
std::vector<Tree::Leaf> symbolCodeLeaves(const std::vector<uint32_t>& scaledBins, uint32_t scaledEscape,
                                         int32_t rate) {
  std::vector<Tree::Leaf> leaves;
  if (scaledEscape != 0) {
    const uint32_t weight = std::max<int64_t>(1, 1024 * int64_t{scaledEscape} - 512);
    leaves.push_back({255, weight});
    leaves.push_back({-255, weight});
  }
  leaves.push_back({256, 1});
  const auto bins = binLayout(rate);
  auto value = [&](size_t i) -> int64_t { return i < scaledBins.size() ? scaledBins[i] : 0; };
  int64_t carried = 0;  // density of the previous bin, 0 after an empty one
  for (size_t i = 0; i < scaledBins.size() && i < bins.size(); ++i) {
    const auto [first, width] = bins[i];
    const int64_t s = value(i);
    // Magnitudes of an empty bin get no leaf and so cannot be coded, and the following bin then
    // sees no left neighbour density.
    if (s == 0) {
      carried = 0;
      continue;
    }
    // density spreads the bin's weight over its width. Each end of the bin is moved from the
    // density toward the neighbouring bin's density by at most n, half the smaller of the two
    // jumps, so weights slope across bin edges.
    const int64_t halfLess = 1024 * s - 512;
    const int64_t density = halfLess / width;
    int64_t nextDensity = 0;
    // Only a nonzero following bin below index 253 acts as a right neighbour; otherwise the right
    // end slopes toward 0.
    if (i < 253 && value(i + 1) != 0) {
      const int64_t nextWidth = i + 1 < bins.size() ? bins[i + 1].second : 1;
      nextDensity = (1024 * value(i + 1) - 512) / nextWidth;
    }
    const int64_t n = std::min(std::llabs(density - nextDensity), std::llabs(carried - density)) / 2;
    const int64_t leftEnd = carried > density ? std::min(carried, density + n) : std::max(carried, density - n);
    const int64_t rightEnd =
        nextDensity < density ? std::max(nextDensity, density - n) : std::min(nextDensity, density + n);
    // Example at rate 128, bin (3, 2) with s = 2, after a bin with s = 1 and before an empty bin:
    // halfLess 1536, density 768, carried 512, nextDensity 0, n = min(768, 256) / 2 = 128, leftEnd
    // 640, rightEnd 640, slopes −128 and 128. Magnitude 3 then gets 640 − 0 = 640 and magnitude 4
    // gets 768 − 128 = 640.
    const int64_t half = width / 2;
    const int64_t slopeLeft = (leftEnd - density) / std::max<int64_t>(1, half);
    const int64_t slopeRight = (density - rightEnd) / std::max<int64_t>(1, width - half);
    for (int64_t t = 0; t < width; ++t) {
      const int64_t magnitude = first + t;
      if (magnitude > 254) break;
      // Magnitude 0 exists only in bin 0 and gets a single unsigned leaf with twice the bin's
      // weight, for example 1024 for s = 1.
      if (magnitude == 0) {
        leaves.push_back({0, static_cast<uint32_t>(std::max<int64_t>(1, 2 * halfLess))});
        continue;
      }
      int64_t v;
      if (width == 1) {
        v = halfLess;
      } else if (t < half) {
        v = leftEnd - std::min(t * slopeLeft, leftEnd);
      } else {
        v = density - std::min(t * slopeRight, density);
      }
      // Integer division and clamping can bring a weight to 0 or below; the floor of 1 keeps a
      // leaf for every magnitude.
      const uint32_t weight = static_cast<uint32_t>(std::max<int64_t>(1, v));
      leaves.push_back({static_cast<int32_t>(magnitude), weight});
      leaves.push_back({-static_cast<int32_t>(magnitude), weight});
    }
    carried = density;
  }
  return leaves;
}

// counts must hold at least one entry, because counts[0] is read. Insertion order: pairs ±v at
// weight 1 for v from counts.size() to tableLimit, then the escape pair ±(tableLimit + 1), then 0
// weighted 2000 per count, then ±i for i below counts.size() weighted 1000 per count. Example:
// counts {3, 1} with tableLimit 4 give ±2, ±3, ±4 and ±5 at weight 1, 0 at 6000 and ±1 at 1000.
std::vector<Tree::Leaf> legacyCodeLeaves(const std::vector<uint32_t>& counts, int32_t tableLimit) {
  std::vector<Tree::Leaf> leaves;
  const int32_t k = static_cast<int32_t>(counts.size());
  for (int32_t v = k; v <= tableLimit; ++v) {
    leaves.push_back({v, 1});
    leaves.push_back({-v, 1});
  }
  leaves.push_back({tableLimit + 1, 1});
  leaves.push_back({-(tableLimit + 1), 1});
  leaves.push_back({0, std::max<uint32_t>(1, 2000 * counts[0])});
  for (int32_t i = 1; i < k; ++i) {
    const uint32_t weight = std::max<uint32_t>(1, 1000 * counts[i]);
    leaves.push_back({i, weight});
    leaves.push_back({-i, weight});
  }
  return leaves;
}

namespace {

// Run lengths follow a Fibonacci sequence starting from 5 and 8: k = 0, 1, 2, 3 give 5, 8, 13 and
// 21 zeros.
uint64_t zeroRunLength(uint32_t k) {
  uint64_t a = 5, b = 8;
  for (uint32_t i = 0; i < k; ++i) {
    const uint64_t c = a + b;
    a = b;
    b = c;
  }
  return a;
}

Run failed(Run run, const std::string& why) {
  run.ok = false;
  run.error = why;
  return run;
}

}  // namespace

// Header layout: 8 bits naming the last bin, then that many plus one bin weights of weightBits
// each, then the escape weight. The tree is rebuilt from these values together with the stream's
// rate.
Run decodeSymbolRun(std::span<const uint8_t> bytes, size_t count, int32_t rate, uint32_t weightBits,
                    uint32_t escapeWidth) {
  Run run;
  BitReader reader(bytes);
  const uint32_t lastBin = static_cast<uint32_t>(reader.bits(8));
  std::vector<uint32_t> bins;
  for (uint32_t i = 0; i <= lastBin; ++i) bins.push_back(static_cast<uint32_t>(reader.bits(weightBits)));
  const uint32_t escape = static_cast<uint32_t>(reader.bits(weightBits));
  if (reader.overrun) return failed(run, "header overrun");
  const Tree tree(symbolCodeLeaves(bins, escape, rate));
  while (run.values.size() < count) {
    int32_t symbol = 0;
    if (!tree.decode(reader, symbol)) return failed(run, "code overrun");
    // Symbol 256 is followed by a unary count ended by a 0 bit; bits 1, 1, 0 give k = 2 and so 13
    // zeros. A run may fill the count exactly but not go past it.
    if (symbol == 256) {
      uint32_t k = 0;
      while (reader.bit() == 1 && !reader.overrun) ++k;
      const uint64_t zeros = zeroRunLength(k);
      if (reader.overrun) return failed(run, "zero run overrun");
      if (run.values.size() + zeros > count) return failed(run, "zero run past the end");
      run.values.insert(run.values.end(), zeros, 0);
    } else if (symbol == 255 || symbol == -255) {
      const uint64_t raw = reader.bits(escapeWidth);
      if (reader.overrun) return failed(run, "escape overrun");
      const int64_t value = symbol > 0 ? static_cast<int64_t>(raw) : -static_cast<int64_t>(raw);
      run.values.push_back(static_cast<int32_t>(value));
    } else {
      run.values.push_back(symbol);
    }
  }
  // The count is rounded up to whole bytes, so the next run in decodeBody starts on a byte
  // boundary.
  run.bytes = reader.bytesConsumed();
  run.ok = true;
  return run;
}

// Header layout: 4 bits holding the number of counts minus one (so 1 to 16 counts), then 4 bits
// for each count.
Run decodeLegacyRun(std::span<const uint8_t> bytes, size_t count, int32_t tableLimit, uint32_t escapeWidth,
                    bool quadRun) {
  Run run;
  BitReader reader(bytes);
  const uint32_t k = static_cast<uint32_t>(reader.bits(4)) + 1;
  std::vector<uint32_t> counts;
  for (uint32_t i = 0; i < k; ++i) counts.push_back(static_cast<uint32_t>(reader.bits(4)));
  if (reader.overrun) return failed(run, "header overrun");
  const Tree tree(legacyCodeLeaves(counts, tableLimit));
  while (run.values.size() < count) {
    int32_t symbol = 0;
    if (!tree.decode(reader, symbol)) return failed(run, "code overrun");
    if (symbol == tableLimit + 1 || symbol == -(tableLimit + 1)) {
      const uint64_t raw = reader.bits(escapeWidth);
      run.values.push_back(static_cast<int32_t>(symbol > 0 ? static_cast<int64_t>(raw) : -static_cast<int64_t>(raw)));
    } else {
      run.values.push_back(symbol);
    }
    // In quad runs, each literal zero that does not complete the run is followed by a unary prefix
    // ended by a 0 bit. A prefix with no 1 bits adds nothing, and m 1 bits add 2^(m−1) further
    // zeros, so bits 1, 1, 0 add 2.
    if (quadRun && symbol == 0 && run.values.size() < count) {
      uint32_t ones = 0;
      while (reader.bit() == 1 && !reader.overrun) ++ones;
      if (ones > 0) {
        const size_t zeros = size_t{1} << (ones - 1);
        if (run.values.size() + zeros > count) return failed(run, "zero prefix past the end");
        run.values.insert(run.values.end(), zeros, 0);
      }
    }
    // This single check covers overruns from both the escape bits and the zero prefix.
    if (reader.overrun) return failed(run, "value overrun");
  }
  run.bytes = reader.bytesConsumed();
  run.ok = true;
  return run;
}

// Versions 1 and 2 use 3-bit header weights and version 3 uses 4-bit ones. Version 0 uses legacy
// runs, in which only the quad run reads zero prefixes.
Block decodeBody(std::span<const uint8_t> payload, size_t start, size_t n, bool differenceCoded, bool quadAbsent,
                 int32_t rate, int32_t version, uint32_t escapeWidth, int32_t tableLimit) {
  Block block;
  auto decode = [&](size_t at, size_t count, bool quad) {
    // A run may start exactly at the payload's end; it then fails on its header.
    if (at > payload.size()) return failed(Run{}, "run starts past the payload");
    const auto bytes = payload.subspan(at);
    if (version == 0) return decodeLegacyRun(bytes, count, tableLimit, escapeWidth, quad);
    return decodeSymbolRun(bytes, count, rate, version == 3 ? 4 : 3, escapeWidth);
  };
  size_t at = start;
  // Without difference coding, one joint run of 2n values holds left and then right. With it, a
  // left run and a difference run follow one another.
  if (!differenceCoded) {
    const Run joint = decode(at, 2 * n, false);
    // The comma expression sets the error and returns the block with ok still false.
    if (!joint.ok) return block.error = "joint: " + joint.error, block;
    block.left.assign(joint.values.begin(), joint.values.begin() + n);
    block.right.assign(joint.values.begin() + n, joint.values.end());
    at += joint.bytes;
  } else {
    const Run left = decode(at, n, false);
    if (!left.ok) return block.error = "left: " + left.error, block;
    at += left.bytes;
    const Run difference = decode(at, n, false);
    if (!difference.ok) return block.error = "difference: " + difference.error, block;
    at += difference.bytes;
    block.left = left.values;
    for (size_t i = 0; i < n; ++i) {
      // The sum is taken in unsigned arithmetic, so it wraps modulo 2^32.
      block.right.push_back(static_cast<int32_t>(static_cast<uint32_t>(left.values[i]) +
                                                 static_cast<uint32_t>(difference.values[i])));
    }
  }
  if (quadAbsent) {
    block.quad.assign(n, 0);
  } else {
    const Run quad = decode(at, n, true);
    if (!quad.ok) return block.error = "quad: " + quad.error, block;
    block.quad = quad.values;
    at += quad.bytes;
  }
  block.end = at;
  block.ok = true;
  return block;
}

// Layout: one flags byte (low 6 bits give the number of data bits, 0x40 is boundary, 0x80 is
// pending), a 16-bit phase, then the data bits one by one. Example: flags 0x85 mean 5 data bits
// with pending set and boundary clear; 8 + 16 + 5 = 29 bits, so bytes is 4.
RdsSection decodeRdsSection(std::span<const uint8_t> bytes) {
  RdsSection section;
  BitReader reader(bytes);
  const uint32_t flags = static_cast<uint32_t>(reader.bits(8));
  section.dataBits = flags & 63;
  section.boundary = (flags & 64) != 0;
  section.pending = (flags & 128) != 0;
  section.phase = static_cast<uint32_t>(reader.bits(16));
  for (uint32_t i = 0; i < section.dataBits; ++i) section.bits.push_back(static_cast<uint8_t>(reader.bit()));
  section.bytes = reader.bytesConsumed();
  return section;
}

}  // namespace StreamDecoder
