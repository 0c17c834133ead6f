#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/ApplicationRoot.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"

// The real parameter tree with fixed adapter and sound-card lists.
struct WebModelFixture : ::testing::Test, TreeHarness {};

// Number of lines of text that begin with prefix.
inline int countLinesStartingWith(const std::string& text, const std::string& prefix) {
  int n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    at = end + 1;
  }
  return n;
}
