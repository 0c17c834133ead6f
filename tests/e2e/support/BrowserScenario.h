#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace E2e {

// Runs the Node scenario tests/e2e/browser/<scenario> against baseUrl with the
// build's playwright-core; its standard output and error go to `log`. The
// scenario's exit code, or -1 when it did not end within `limit` (it is then
// killed). `extra` are further arguments after the base address and the
// artifact folder; `tick` runs every 100 ms while the scenario runs.
int runBrowserScenario(const std::string& scenario, const std::string& baseUrl, const std::filesystem::path& log,
                       std::chrono::seconds limit, const std::vector<std::string>& extra = {},
                       const std::function<void()>& tick = {});

}  // namespace E2e
