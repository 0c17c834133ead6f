#pragma once

// An instance configuration for encoder tests whose log lines can be read back once, at the
// end (reading stops the logger, so every queued entry has reached the sink).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec/support/CodecTestConfig.h"
#include "settings/TessarynInstanceConfig.h"

namespace RarerudTest {

class LoggedConfig {
 public:
  explicit LoggedConfig(bool logging = true) : sink(std::make_shared<CodecTest::CapturingSink>()) {
    config.logger.addSink(sink);
    config.logger.setEnabled(logging);
  }
  TessarynInstanceConfig* get() { return &config; }

  std::vector<std::pair<int, std::string>> stopAndTakeLines() {
    config.logger.stop();
    return sink->snapshot();
  }
  int count(const std::vector<std::pair<int, std::string>>& lines, int level, const std::string& text) {
    int n = 0;
    for (const auto& [l, t] : lines) n += (l == level && t == text) ? 1 : 0;
    return n;
  }

 private:
  std::shared_ptr<CodecTest::CapturingSink> sink;
  TessarynInstanceConfig config;
};

} // namespace RarerudTest
