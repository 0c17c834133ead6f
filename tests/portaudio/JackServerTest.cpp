// The JACK server of the paced-card tests keeps its time limit when jackd or
// its clients hang (as they do on a poisoned JACK registry).
#include "support/JackServer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(JackServer, StartEndsWithinItsLimitWhenTheServerOrTheClientHangs) {
  const fs::path bin = fs::temp_directory_path() / ("tessaryn-jack-hang-" + std::to_string(getpid()));
  fs::create_directories(bin);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  struct Case {
    const char* what;
    const char* jackd;
    const char* jackLsp;
  };
  for (const Case c : {Case{"a client that hangs", "exec sleep 600", "exec sleep 600"},
                       Case{"a server that never answers", "exec sleep 600", "exit 1"}}) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, body] : {std::pair{"jackd", c.jackd}, std::pair{"jack_lsp", c.jackLsp}}) {
      std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
      fs::permissions(bin / name, fs::perms::owner_all);
    }
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    JackServer server;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(server.start("hang", bin / "jackd.out", 2s));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 15s);
    // Nothing it started is left: a further child of this process would be reaped here.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  }
  setenv("PATH", path.c_str(), 1);
  fs::remove_all(bin);
}

}  // namespace
