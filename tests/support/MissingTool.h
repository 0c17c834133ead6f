#pragma once

// A test that cannot run for want of something of the machine's (jackd,
// Chromium, Node.js, ip, root rights) skips on a developer's machine but fails
// under CI=true: there a missing tool is a broken machine, and a green run
// without the coverage would hide it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace TestMachine {

inline bool underCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace TestMachine

// In a test body or SetUp: ends the test, as a skip or (under CI) a failure,
// with the reason streamed after it.
#define TESSARYN_SKIP_UNLESS_CI(reason)                              \
  do {                                                                \
    if (::TestMachine::underCi()) {                                   \
      GTEST_FAIL() << "needed under CI, missing: " << (reason);       \
    } else {                                                          \
      GTEST_SKIP() << (reason);                                       \
    }                                                                 \
  } while (false)
