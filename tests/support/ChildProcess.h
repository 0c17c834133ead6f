#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// Starts args[0] (looked up in PATH) with the test's environment, its standard
// output in `output` and its standard error in `errors` (the same file when
// they are equal); `append` keeps what the files hold; workingDirectory, when
// not empty, is the child's working directory. The process id, or -1.
pid_t spawnChild(std::vector<std::string> args, const std::filesystem::path& output,
                 const std::filesystem::path& errors, bool append,
                 const std::filesystem::path& workingDirectory = {});
