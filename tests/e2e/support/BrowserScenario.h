#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace E2e {

// Runs the Node scenario tests/e2e/browser/<scenario> against baseUrl with the
// build's playwright-core; its standard output and error go to `log`. The
// scenario's exit code, or -1 when it did not end within `limit` (it is then
// killed). `extra` are further arguments after the base address and the
// artifact folder.
int runBrowserScenario(const std::string& scenario, const std::string& baseUrl, const std::filesystem::path& log,
                       std::chrono::seconds limit, const std::vector<std::string>& extra = {});

}  // namespace E2e
