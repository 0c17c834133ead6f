/*
 * Exercises the float-valued parameters built on ParamHarness: plain PFloat, the decibel PFloatDb
 * and the tilt PTilt. Each test builds its parameter through a fixture factory. It then drives the
 * parameter through setters, text parsers and slider positions, and checks the stored value and
 * the label, field and value texts. Two entry rules show side by side: typed field text outside
 * the range is refused and leaves the value, while settings text, setters and slider input are
 * clamped. Non-finite input is refused by every path tried.
 */
#include "params/PFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "params/PFloatDb.h"
#include "params/PTilt.h"
#include "params/ParamTestSupport.h"

namespace {

struct FloatFixture : ::testing::Test {
  std::unique_ptr<PFloat> makeDelay() {
    return std::make_unique<PFloat>(&harness.root, harness.buffers(), 7776, 0.0f, 0.25f, 10.0f, 0.05f, 3, 1,
                                    IniKeyRecord("TSYGPSSO"), NameRecord("S"), NameRecord("N"),
                                    LabelRecord("USB reception delay|%.3f s"), 1.0f);
  }
  std::unique_ptr<PFloat> makeInterval() {
    return std::make_unique<PFloat>(&harness.root, harness.buffers(), 4169, 0.0f, 5.0f, 3600.0f, 0.5f, 1, 1,
                                    IniKeyRecord("TSYNRInt"), NameRecord("S"), NameRecord("N"),
                                    LabelRecord("Keyframe interval|%.1f sec", "Keyframe|%.1f sec"), 1.0f);
  }
  std::unique_ptr<PFloatDb> makeGain() {
    return std::make_unique<PFloatDb>(&harness.root, harness.buffers(), 542, 1.0f, 40.0f, 100.0f, 1.0f, 2, 1, 1.0f,
                                      100.0f, IniKeyRecord("ScInGain"), NameRecord("S"), NameRecord("Gain"),
                                      LabelRecord("Input gain|%+.2f dB (%.1f%%)"));
  }
  std::unique_ptr<PTilt> makeTilt() {
    return std::make_unique<PTilt>(&harness.root, harness.buffers(), 458, 5.0f, IniKeyRecord("ScInRc"), NameRecord("S"),
                                   NameRecord("N"), LabelRecord("RC|%s"));
  }

  ParamHarness harness;
};

}  // namespace

TEST_F(FloatFixture, FloatRangeStepsAndTexts) {
  auto delay = makeDelay();
  // Both ranges fit the span times ten to the power of the decimals: 0.25 × 1000 = 250 here, and 5
  // × 10 = 50 for the interval below.
  EXPECT_FLOAT_EQ(delay->range(), 250.0f);
  // refreshRange fills smallStep, mediumStep and largeStep, which the test reads only after this
  // call.
  delay->refreshRange();
  EXPECT_EQ(delay->smallStep, 5);
  EXPECT_EQ(delay->mediumStep, 1);
  EXPECT_EQ(delay->largeStep, 10);
  EXPECT_STREQ(delay->fieldText(1), "0.050");
  // The value text keeps nine significant digits, so the float error of 0.05f shows, while 0.5 and
  // 5 below print with no trailing digits.
  EXPECT_EQ(delay->valueText(0), "0.050000001");
  EXPECT_STREQ(delay->labelText(1, 0), "USB reception delay|0.050 s");

  auto interval = makeInterval();
  EXPECT_FLOAT_EQ(interval->range(), 50.0f);
  EXPECT_EQ(interval->valueText(0), "0.5");
  EXPECT_STREQ(interval->labelText(0, 0), "Keyframe interval|0.5 sec");
  // Field text above the maximum of 5 is refused rather than clamped, so the value stays 0.5.
  interval->setFromFieldText("6");
  EXPECT_FLOAT_EQ(interval->value, 0.5f);
  interval->setFromFieldText("2.5");
  EXPECT_FLOAT_EQ(interval->value, 2.5f);
  interval->setValue(5.0f);
  EXPECT_EQ(interval->valueText(0), "5");

  // Steps by range.
  struct StepCase {
    float maximum;
    int decimals;
    int small, medium, large;
  };
  // Each case gives a maximum over a minimum of 0, the decimals, and the small, medium and large
  // steps that steps() must return; the message streamed after each check names the failing
  // maximum.
  for (const StepCase& c : {StepCase{6.3f, 1, 1, 1, 1}, StepCase{8.0f, 1, 2, 1, 5}, StepCase{60.0f, 1, 5, 5, 10},
                            StepCase{60.0f, 3, 50, 500, 500}, StepCase{20.0f, 3, 50, 100, 500},
                            StepCase{6.0f, 3, 10, 50, 100}, StepCase{2.0f, 3, 10, 10, 100}}) {
    PFloat p(&harness.root, harness.buffers(), 1, 0.0f, c.maximum, 1.0f, 0.0f, c.decimals, 1, IniKeyRecord("K"),
             NameRecord("S"), NameRecord("N"), LabelRecord("X|%.1f"), 1.0f);
    int s = 0, m = 0, l = 0;
    p.steps(s, m, l);
    EXPECT_EQ(s, c.small) << c.maximum;
    EXPECT_EQ(m, c.medium) << c.maximum;
    EXPECT_EQ(l, c.large) << c.maximum;
  }
}

TEST_F(FloatFixture, NonFiniteValuesAreRefusedAndFiniteOnesClamped) {
  auto interval = makeInterval();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each setter and parser that returns a result answers false for NaN or infinity, and the void
  // entry points below leave the value at 0.5.
  EXPECT_FALSE(interval->setValue(nan));
  EXPECT_FALSE(interval->setFloatAndTrigger(inf));
  EXPECT_FALSE(interval->setFromText(0, "nan"));
  EXPECT_FALSE(interval->setFromText(0, "inf"));
  interval->setFromFieldText("nan");
  interval->setPosition(nan);
  EXPECT_FLOAT_EQ(interval->value, 0.5f);
  // Finite settings text is clamped, not refused: 9 lands on the maximum 5.
  EXPECT_TRUE(interval->setFromText(0, "9"));
  EXPECT_FLOAT_EQ(interval->value, 5.0f);
  EXPECT_TRUE(interval->setFloatAndTrigger(-1.0f));
  EXPECT_FLOAT_EQ(interval->value, 0.0f);
  auto delay = makeDelay();
  // Above the delay's 0.25 maximum, setValue clamps.
  delay->setValue(1.0f);
  EXPECT_FLOAT_EQ(delay->value, 0.25f);
}

TEST_F(FloatFixture, SignRuleDropsTheSignOfZeroOnly) {
  PFloat p(&harness.root, harness.buffers(), 1, -1.0f, 1.0f, 1.0f, 0.0f, 3, 1, IniKeyRecord("K"), NameRecord("S"),
           NameRecord("N"), LabelRecord("Offset|%+.3f s"), 1.0f);
  // At three decimals -0.0001 rounds to zero, and the label shows a space where %+.3f would print
  // a minus; nonzero values keep their sign.
  p.setValue(-0.0001f);
  EXPECT_STREQ(p.labelText(0, 0), "Offset| 0.000 s");
  p.setValue(0.05f);
  EXPECT_STREQ(p.labelText(0, 0), "Offset|+0.050 s");
  p.setValue(-0.5f);
  EXPECT_STREQ(p.labelText(0, 0), "Offset|-0.500 s");
}

TEST_F(FloatFixture, DecibelGain) {
  auto gain = makeGain();
  EXPECT_FLOAT_EQ(gain->minimum, 1.0f);
  // The maximum reads about 39.81, and log2Maximum is its base-2 logarithm, 5.315.
  EXPECT_NEAR(gain->maximum, 39.81f, 0.01f);
  EXPECT_NEAR(gain->log2Maximum, 5.315f, 0.001f);
  EXPECT_FLOAT_EQ(gain->range(), 3200.0f);
  EXPECT_STREQ(gain->labelText(0, 0), "Input gain| 0.00 dB (100.0%)");
  gain->setValue(2.0f);
  // The label pairs 20·log10(2) = 6.02 dB with the linear factor as a percentage, 2 × 100 = 200%.
  EXPECT_STREQ(gain->labelText(0, 0), "Input gain|+6.02 dB (200.0%)");
  EXPECT_STREQ(gain->fieldText(0), "+6.02");
  // Field text is taken in decibels: 6 dB becomes 10^(6/20) ≈ 1.995. At 40 dB the value would be
  // 100, above the maximum, so that text is refused, as is empty text.
  gain->setFromFieldText("6");
  EXPECT_NEAR(gain->value, 1.995f, 0.001f);
  gain->setFromFieldText("40");
  EXPECT_NEAR(gain->value, 1.995f, 0.001f);
  gain->setFromFieldText("");
  EXPECT_NEAR(gain->value, 1.995f, 0.001f);
  // The slider is logarithmic: position 0.5 gives the geometric middle of 1 and 39.81, √39.81 ≈
  // 6.31.
  EXPECT_NEAR(gain->fromPosition(0.5f), 6.31f, 0.01f);
  gain->refreshRange();
  EXPECT_EQ(gain->smallStep, 10);
  EXPECT_EQ(gain->mediumStep, 10);
  EXPECT_EQ(gain->largeStep, 100);
  // Linear setters clamp to the bounds 39.81 and 1.
  gain->setValue(100.0f);
  EXPECT_NEAR(gain->value, 39.81f, 0.01f);
  gain->setValue(0.5f);
  EXPECT_FLOAT_EQ(gain->value, 1.0f);
}

TEST_F(FloatFixture, TiltSliderAndTexts) {
  auto tilt = makeTilt();
  EXPECT_EQ(tilt->typeCode, ParamType::kTilt);
  EXPECT_FLOAT_EQ(tilt->range(), 10000.0f);
  tilt->setValue(1.0f);
  // Position 0.5 maps to the constructor's 5.0, the value whose label reads DISABLED.
  tilt->setPosition(0.5f);
  EXPECT_FLOAT_EQ(tilt->value, 5.0f);
  EXPECT_STREQ(tilt->labelText(0, 0), "RC|DISABLED");
  // Position 0 gives -0.005 s, labelled in microseconds with thousands separators as -5,000.
  tilt->setPosition(0.0f);
  EXPECT_FLOAT_EQ(tilt->value, -0.005f);
  EXPECT_STREQ(tilt->labelText(0, 0), "RC|-5,000 \xB5s");
  tilt->setValue(-0.00125f);
  EXPECT_STREQ(tilt->labelText(0, 0), "RC|-1,250 \xB5s");
  // The mapping is not linear between the ends and the middle: a quarter gives about -0.2485,
  // three quarters gives its mirror, and position() maps the latter back to 0.75.
  tilt->setPosition(0.25f);
  EXPECT_NEAR(tilt->value, -0.2485f, 0.0005f);
  tilt->setPosition(0.75f);
  EXPECT_NEAR(tilt->value, 0.2485f, 0.0005f);
  EXPECT_NEAR(tilt->position(), 0.75f, 1e-4f);
  EXPECT_STREQ(tilt->fieldText(0), "");

  char text[16];
  // The static formatter writes into a caller buffer of the given size: 1.234567 s becomes
  // +1,234,567 with the microsecond unit.
  PTilt::tiltText(1.234567f, text, sizeof text);
  EXPECT_STREQ(text, "+1,234,567 \xB5s");
  PTilt::tiltText(0.0001f, text, sizeof text);
  EXPECT_STREQ(text, "+100 \xB5s");
  // A typed constant below 0.005 s still gives a slider position within 0..1.
  tilt->setFromText(0, "0.0001");
  EXPECT_GE(tilt->position(), 0.0f);
  EXPECT_LE(tilt->position(), 1.0f);
  // Settings text of 7 leaves the value at 5, the value labelled DISABLED above.
  tilt->setFromText(0, "7");
  EXPECT_FLOAT_EQ(tilt->value, 5.0f);
}
