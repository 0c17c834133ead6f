/*
 * Tests the codec's bit budget, starting with the power-of-two tables and budgetPowerOfTwo.
 * chargeBitBudget spends a block's bytes against the allowance for its rate and duration, updates
 * balanceBits and returns a quality factor. The tests then cover applyQualityFactor on a channel's
 * quality scale, and the two set-up routines that pick level tables, minimum scale and minimum
 * step from the rate. Budgets come from budgetFor, which sets only the version, rates and VBR
 * flag, so the balance begins at zero.
 */
#include "codec/BitBudget.h"

#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include "support/Sha256Hex.h"

#include <bit>
#include <cstdint>
#include <string>

#include "codec/PowerOfTwoTable.h"

namespace {


BitBudget budgetFor(int32_t version, int32_t rate, bool vbr = false, int32_t maxRate = 320) {
  BitBudget budget{};
  budget.streamVersion = version;
  budget.rateKbps = rate;
  budget.maxRateKbps = maxRate;
  budget.vbr = vbr;
  return budget;
}

// Pins both tables bit for bit: a few entries by their raw encodings and each whole table by its
// SHA-256 digest, so a change to any single entry fails.
TEST(BitBudget, PowerOfTwoTablesAreCorrectlyRounded) {
  EXPECT_EQ(std::bit_cast<uint64_t>(kPowerOfTwoDouble[1]), 0x3FF02C9A3E778061ull);
  EXPECT_EQ(std::bit_cast<uint64_t>(kPowerOfTwoDouble[32]), 0x3FF6A09E667F3BCDull);
  EXPECT_EQ(std::bit_cast<uint64_t>(kPowerOfTwoDouble[63]), 0x3FFFA7C1819E90D8ull);
  EXPECT_EQ(std::bit_cast<uint32_t>(kPowerOfTwoFloat[1]), 0x3F8164D2u);
  EXPECT_EQ(std::bit_cast<uint32_t>(kPowerOfTwoFloat[32]), 0x3FB504F3u);
  EXPECT_EQ(sha256Hex(kPowerOfTwoDouble, sizeof kPowerOfTwoDouble),
            "fd0ef916fbfe78ce1fa8e62586c71b6320be2d85cf0dbafe017cdb97001fdf87");
  EXPECT_EQ(sha256Hex(kPowerOfTwoFloat, sizeof kPowerOfTwoFloat),
            "e506adb43d7a3c97fb4013495c2cd92e8c6f95b98b4ae7c5c174d032a9df08af");
}

TEST(BitBudget, PowerOfTwoIsExactAtWholeNumbers) {
  // Exponents from -6 to 9 must come out exact in both precisions; a fractional exponent only
  // needs to lie within 1e-4 of exp2.
  for (int k = -6; k <= 9; ++k) {
    EXPECT_EQ(budgetPowerOfTwo<double>(k), std::ldexp(1.0, k)) << k;
    EXPECT_EQ(budgetPowerOfTwo<float>(static_cast<float>(k)), std::ldexp(1.0f, k)) << k;
  }
  EXPECT_NEAR(budgetPowerOfTwo<double>(-1.2255), std::exp2(-1.2255), 1e-4);
}

// The worked example at 320 kbit/s, 10625 us, 816 samples, balance 0.
TEST(BitBudget, WorkedExample) {
  struct Case {
    int32_t version;
    int32_t bytes;
    int32_t balanceAfter;
    double factor;
  };
  // At 320 kbit/s over 10625 us the allowance is 3400 bits. In the first case 450 bytes are 3600
  // bits, leaving a balance of -200. Then c = 3606 exceeds the allowance by 206 bits, 206/816 is
  // about 0.2525, and 2^0.2525 is about 1.1912. The third case spends 2400 bits and banks 1000,
  // and its factor 2^-1.2255 is raised to 0.75.
  const Case cases[] = {
      {2, 450, -200, 1.1912}, // a = -200, d = -6, c = 3606, x = 0.2525
      {3, 450, -200, 1.1912},
      {2, 300, 1000, 0.75},   // c = 2400, x = -1.2255, floored
      {1, 450, -200, 1.4047}, // c = max(2700, 3800), x = 0.4902
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version * 1000 + c.bytes);
    // Each precision gets its own budget, since every charge changes the balance.
    BitBudget d = budgetFor(c.version, 320);
    BitBudget f = budgetFor(c.version, 320);
    const double factorD = chargeBitBudget<double>(d, 10625, c.bytes, 816);
    const float factorF = chargeBitBudget<float>(f, 10625, c.bytes, 816);
    EXPECT_EQ(d.balanceBits, c.balanceAfter);
    EXPECT_NEAR(factorD, c.factor, 5e-5);
    EXPECT_NEAR(factorF, c.factor, 5e-5);
  }
  // The exact excesses behind them.
  BitBudget check = budgetFor(2, 320);
  const double x = std::log2(chargeBitBudget<double>(check, 10625, 450, 816));
  EXPECT_NEAR(x, 206.0 / 816.0, 5e-5); // the interpolation between table entries
}

TEST(BitBudget, FactorLimits) {
  BitBudget exact = budgetFor(2, 320);
  EXPECT_EQ(chargeBitBudget<double>(exact, 10625, 425, 816), 1.0); // 3400 bits: the allowance
  BitBudget exactFloat = budgetFor(3, 320);
  EXPECT_EQ(chargeBitBudget<float>(exactFloat, 10625, 425, 816), 1.0f);

  // Three excess bits per sample give 8 plus the doubled rise above 6. Version 1 with a zero
  // balance charges c = 2b - g: b = g + 3 x 816 / 2 = 4624 bits.
  BitBudget versionOne = budgetFor(1, 320);
  // 578 bytes are 4624 bits, so c = 2 x 4624 - 3400 = 5848, exactly 2448 = 3 x 816 bits over the
  // allowance: 2^3 = 8, plus 8 - 6 = 2, gives 10.
  EXPECT_EQ(chargeBitBudget<double>(versionOne, 10625, 578, 816), 10.0);
  BitBudget versionOneFloat = budgetFor(1, 320);
  EXPECT_EQ(chargeBitBudget<float>(versionOneFloat, 10625, 578, 816), 10.0f);

  BitBudget cheap = budgetFor(2, 320);
  EXPECT_EQ(chargeBitBudget<double>(cheap, 10625, 0, 816), 0.75);
}

TEST(BitBudget, BalanceRules) {
  // VBR never keeps a positive balance and charges at the maximum rate.
  BitBudget vbr = budgetFor(3, 176, true, 320);
  (void)chargeBitBudget<float>(vbr, 10625, 100, 816);
  EXPECT_EQ(vbr.balanceBits, 0);
  (void)chargeBitBudget<float>(vbr, 10625, 500, 816); // 4000 bits against 3400
  // The allowance here is 3400 bits, from the 320 kbit/s maximum rather than 176, so 4000 bits
  // leave -600; the earlier 800-bit block left no credit.
  EXPECT_EQ(vbr.balanceBits, -600);

  // The balance never exceeds 10 x the rate.
  BitBudget saver = budgetFor(2, 320);
  for (int i = 0; i < 50; ++i) (void)chargeBitBudget<double>(saver, 10625, 0, 816);
  // Fifty empty blocks would bank far more, but the balance stops at 3200 = 10 x 320.
  EXPECT_EQ(saver.balanceBits, 3200);
  BitBudget saverOne = budgetFor(1, 320);
  for (int i = 0; i < 50; ++i) (void)chargeBitBudget<double>(saverOne, 10625, 0, 816);
  EXPECT_EQ(saverOne.balanceBits, 3200);

  // A deficit beyond five allowances adds nothing more to the correction: a block at its
  // allowance leaves the balance as it was.
  BitBudget five = budgetFor(2, 320);
  five.balanceBits = -5 * 3400;
  BitBudget six = budgetFor(2, 320);
  six.balanceBits = -6 * 3400;
  const double atFive = chargeBitBudget<double>(five, 10625, 425, 816);
  const double atSix = chargeBitBudget<double>(six, 10625, 425, 816);
  EXPECT_EQ(five.balanceBits, -17000);
  EXPECT_EQ(six.balanceBits, -20400);
  // Both blocks spend exactly 3400 bits, yet a deficit of six allowances gives the same factor as
  // one of five.
  EXPECT_EQ(atFive, atSix);
  // d = -(106 + 212 + 425 + 850 + 1700) = -3293 bits over 816 samples.
  const double raw = std::exp2(3293.0 / 816.0);
  EXPECT_NEAR(atFive, raw + (raw - 6.0), 1e-3);
}

TEST(BitBudget, SilenceKeepsAFlooredChannel) {
  const double floor = 0x1p-15;
  ChannelCodingState<double> floored{1e-20, 1.0, 2};  // sqrt(E) * S far below the floor
  ChannelCodingState<double> above{1e-4, 1.0, 2};     // step 0.01
  // With a factor of 0.75, the channel whose step is under the 2^-15 floor keeps a scale of 1,
  // while the one with step 0.01 takes 0.75.
  applyQualityFactor<double>(floored, 0.75, 5e-5f, floor, floor);
  applyQualityFactor<double>(above, 0.75, 5e-5f, floor, floor);
  EXPECT_EQ(floored.qualityScale, 1.0);
  EXPECT_EQ(above.qualityScale, 0.75);
  // Not in silence: both follow the factor; never below the lowest scale.
  ChannelCodingState<float> loud{1e-20f, 1.0f, 2};
  applyQualityFactor<float>(loud, 0.75f, 0.5f, 0x1p-15f, 0.9f);
  // The factor would give 0.75, but 0.9 is the lowest scale passed in, so the scale stops there.
  EXPECT_EQ(loud.qualityScale, 0.9f);
  EXPECT_EQ(budgetRms(4.0f, 0), 2.0f);
}

TEST(FrameBudget, SetUpTable) {
  struct Case {
    int32_t rate;
    bool plus;
    bool vbr;
    int32_t noise;
    int32_t table;
    float minScale;
    float tolerance;
  };
  // Rates 320, 400, 576 and 800 take tables 2, 3, 5 and 7, Plus at 176 takes table 0, and the
  // returned width is 5 plus the table. A minScale of -1 with zero tolerance marks rows whose
  // scale is only compared between channels.
  const Case cases[] = {
      {320, false, false, 1, 2, 0.2839f, 5e-5f},   {400, false, false, 1, 3, 0.1425f, 5e-5f},
      {576, false, false, 1, 5, 0.03117f, 5e-6f},  {800, false, false, 1, 7, 0.006527f, 5e-7f},
      {176, true, false, 1, 0, 1.128f, 5e-4f},     {176, true, true, 32, 0, 1.160f, 5e-4f},
      {1200, false, false, 1, 7, -1.0f, 0.0f},     {96, true, false, 1, 0, -1.0f, 0.0f},
      {100, false, false, 1, 2, -1.0f, 0.0f},
  };
  // One pair of quantizers serves all rows; each set-up call overwrites minScale and minStep, as
  // the per-row checks expect.
  auto left = makeSharedQuantizer<float>(nullptr);
  auto right = makeSharedQuantizer<float>(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    BitBudget budget{};
    const uint32_t width = setUpFrameBudget(budget, *left, *right, c.rate, c.plus, c.vbr, c.noise, c.rate, false);
    EXPECT_EQ(budget.floatStates[0].levelTableIndex, c.table);
    EXPECT_EQ(budget.floatStates[1].levelTableIndex, c.table);
    EXPECT_EQ(budget.floatStates[2].levelTableIndex, 0);
    EXPECT_EQ(width, 5u + static_cast<uint32_t>(c.table));
    EXPECT_EQ(left->minScale, right->minScale);
    if (c.tolerance > 0.0f) {
      EXPECT_NEAR(left->minScale, c.minScale, c.tolerance);
    }
    // A VBR set-up multiplies the 2^-15 step by the noise level, giving 32 x 2^-15 in the VBR row.
    EXPECT_EQ(left->minStep, c.vbr ? static_cast<float>(c.noise) * 0x1p-15f : 0x1p-15f);
    EXPECT_EQ(budget.floatStates[0].qualityScale, left->minScale); // raised from 0
  }
  // 1200 behaves as 1000, Plus 96 as 160, 100 without Plus as 320.
  BitBudget a{}, b{};
  (void)setUpFrameBudget(a, *left, *right, 1200, false, false, 1, 1200, false);
  const float at1200 = left->minScale;
  (void)setUpFrameBudget(b, *left, *right, 1000, false, false, 1, 1000, false);
  EXPECT_EQ(at1200, left->minScale);
  EXPECT_EQ(a.rateKbps, 1000);
  (void)setUpFrameBudget(a, *left, *right, 96, true, false, 1, 96, false);
  EXPECT_EQ(a.rateKbps, 160);
  EXPECT_EQ(a.maxRateKbps, 160);
}

TEST(FrameBudget, NeverLowersAQualityScale) {
  auto left = makeSharedQuantizer<float>(nullptr);
  auto right = makeSharedQuantizer<float>(nullptr);
  BitBudget budget{};
  budget.floatStates[0].qualityScale = 3.0f;
  budget.floatStates[1].qualityScale = 0.01f;
  (void)setUpFrameBudget(budget, *left, *right, 320, false, false, 1, 320, false);
  EXPECT_EQ(budget.floatStates[0].qualityScale, 3.0f);
  EXPECT_EQ(budget.floatStates[1].qualityScale, left->minScale);
}

TEST(FrameBudget, DoubleEncoderHoldsItsRate) {
  struct Case {
    int32_t rate;
    int32_t table;
    int32_t held;
  };
  auto left = makeSharedQuantizer<double>(nullptr);
  auto right = makeSharedQuantizer<double>(nullptr);
  // Rates 100 and 320 both hold 320 with table 2, 448 and 576 keep their own rate, and 800 is held
  // at 576 with table 5.
  for (const Case c : {Case{100, 2, 320}, Case{320, 2, 320}, Case{448, 4, 448}, Case{576, 5, 576}, Case{800, 5, 576}}) {
    SCOPED_TRACE(c.rate);
    BitBudget budget{};
    // Setting minStep first shows that the call resets it to 2^-15 on both sides.
    left->minStep = 1.0;
    const uint32_t width = setUpDoubleEncoderBudget(budget, *left, *right, c.rate, 2);
    EXPECT_EQ(width, 5u + static_cast<uint32_t>(c.table));
    EXPECT_EQ(budget.doubleStates[0].levelTableIndex, c.table);
    EXPECT_EQ(budget.doubleStates[1].levelTableIndex, c.table);
    EXPECT_EQ(budget.rateKbps, c.held);
    EXPECT_EQ(budget.maxRateKbps, 320);
    EXPECT_EQ(budget.noiseLevel, 1);
    EXPECT_EQ(budget.streamVersion, 2);
    EXPECT_EQ(left->minStep, 0x1p-15);
    EXPECT_EQ(right->minStep, 0x1p-15);
  }
}

} // namespace
