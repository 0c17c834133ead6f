#include "web/NumberReading.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

// The signed leading-integer reading: nullopt where no digit follows the
// white space and the sign; readLeadingInteger gives 0 there.
TEST(NumberReading, LeadingIntegers) {
  struct Case {
    std::string text;
    std::optional<int> read;
  } const kCases[] = {
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"x12", std::nullopt},
      {" \t\n\v\f\r", std::nullopt},
      {"0", 0},
      {"-0", 0},
      {"8081", 8081},
      {" 8082", 8082},
      {"\t\r\n+8083", 8083},
      {"-5", -5},
      {"80x", 80},
      {"007", 7},
      {"12 34", 12},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(tryReadLeadingInteger(c.text.c_str()), c.read);
    EXPECT_EQ(readLeadingInteger(c.text.c_str()), c.read.value_or(0));
  }
  EXPECT_EQ(tryReadLeadingInteger(nullptr), std::nullopt);
  EXPECT_EQ(readLeadingInteger(nullptr), 0);
}

// The leading-number reading of typed float texts: nullopt where the text does
// not begin with digits (after white space, a sign, a point); otherwise the
// standard reading of the whole text.
TEST(NumberReading, LeadingNumbers) {
  struct Case {
    std::string text;
    std::optional<double> read;
  } const kCases[] = {
      {"", std::nullopt},     {"abc", std::nullopt}, {"-", std::nullopt},    {"+", std::nullopt},
      {".", std::nullopt},    {"-.", std::nullopt},  {". 5", std::nullopt},  {"- 5", std::nullopt},
      {"x7", std::nullopt},   {"inf", std::nullopt}, {"-INF", std::nullopt}, {"nan", std::nullopt},
      {" \t", std::nullopt},  {"0", 0.0},            {"6", 6.0},             {"+6", 6.0},
      {" 6", 6.0},            {"\n-2.5", -2.5},      {".5", 0.5},            {"-.5", -0.5},
      {"6 dB", 6.0},          {"1e1", 10.0},         {"0x10", 16.0},         {"5.", 5.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(tryReadLeadingNumber(c.text.c_str()), c.read);
  }
  EXPECT_EQ(tryReadLeadingNumber(nullptr), std::nullopt);
}

}  // namespace
