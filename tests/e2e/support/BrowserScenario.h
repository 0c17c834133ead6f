#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace E2e {

class ProgramHarness;

// Runs the Node scenario tests/e2e/browser/<scenario> against baseUrl with the
// build's playwright-core; its standard output and error go to `log`. The
// scenario's exit code, or -1 when it did not end within `limit` (it is then
// killed). `extra` are further arguments after the base address and the
// artifact folder; `tick` runs every 100 ms while the scenario runs.
int runBrowserScenario(const std::string& scenario, const std::string& baseUrl, const std::filesystem::path& log,
                       std::chrono::seconds limit, const std::vector<std::string>& extra = {},
                       const std::function<void()>& tick = {});

// Starts the program of a prepared stage on its paced sound card (version 4,
// destination 0 off until a page switches it on) with its web server on a free
// port: that port, or 0 with the reason in `why`. The card's input lasts as
// long as a scenario given `scenarioLimit` can run, however busy the machine.
int startOnPacedCard(ProgramHarness& stage, std::string& why, std::chrono::seconds scenarioLimit);

}  // namespace E2e
