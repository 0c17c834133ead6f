/*
 * Runs a table of cases through useDetectedInputDevice on a device parameter built, as at
 * start-up, with a value that is not detected. It applies the detected index first, then again
 * after the file's text. It checks the final value and, where given, the not-detected label.
 */
#include "app/DetectedInputDevice.h"

#include <gtest/gtest.h>

#include <memory>

#include "params/PEnum.h"
#include "params/ParamTestSupport.h"

namespace {

const ChoiceEntry kCards[] = {{0, "default (ALSA)", "default (ALSA)"}};

struct DeviceCase {
  const char* fileText;  // null: the file names no device at all
  int detected;
  int expected;
  const char* notDetectedText;
};

// Detected -1 means nothing was found and always ends not detected. Otherwise, no line, an empty
// line or the no-card text keep index 0. A card name missing from the one-entry list ends not
// detected, with its name kept in the label.
const DeviceCase kCases[] = {
    {nullptr, 0, 0, nullptr},
    {"", 0, 0, nullptr},
    {"No sound cards found", 0, 0, nullptr},
    {"default (ALSA)", 0, 0, nullptr},
    {"Missing card (ALSA)", 0, PEnum::kNotDetected, "Missing card (ALSA) (not detected)"},
    {nullptr, -1, PEnum::kNotDetected, nullptr},
    {"", -1, PEnum::kNotDetected, nullptr},
};

}  // namespace

TEST(DetectedInputDevice, StandsInForAFileThatNamesNoDevice) {
  for (const DeviceCase& c : kCases) {
    SCOPED_TRACE(std::string(c.fileText ? c.fileText : "(no line)") + " d=" + std::to_string(c.detected));
    ParamHarness harness;
    // As the tree builds it before detection: from inputDevice -1, not in the list.
    PEnum device(&harness.root, harness.buffers(), 9051, kCards, true, 1, 1, -1, IniKeyRecord("Device"),
                 NameRecord("Input sound card"), NameRecord("Device ID"), LabelRecord("Input Device ID|%s"));
    ASSERT_EQ(device.getValue(), PEnum::kNotDetected);

    useDetectedInputDevice(&device, c.detected, false);
    // The first call replaces the start value only when a device was detected.
    if (c.detected >= 0) {
      EXPECT_EQ(device.getValue(), c.detected);
    }
    if (c.fileText != nullptr) device.setFromText(0, c.fileText);
    useDetectedInputDevice(&device, c.detected, true);

    EXPECT_EQ(device.getValue(), c.expected);
    if (c.notDetectedText != nullptr) {
      EXPECT_STREQ(device.notDetectedText, c.notDetectedText);
    }
  }
  useDetectedInputDevice(nullptr, 0, true);  // no parameter: nothing to do
}
