/*
 * Starts a child with posix_spawnp in the current environment. Its standard output and error go to
 * files through spawn file actions, and it can get an optional working directory. It returns the
 * child's pid, or -1 when spawning fails.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>

extern char** environ;

pid_t spawnChild(std::vector<std::string> args, const std::filesystem::path& output,
                 const std::filesystem::path& errors, bool append, const std::filesystem::path& workingDirectory) {
  const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), flags, 0644);
  // With one path, fd 2 duplicates fd 1 and shares its file offset. Two separate truncating opens
  // would write at independent offsets and overwrite each other.
  if (errors == output) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), flags, 0644);
  }
  // After the opens: the output paths are taken as the caller gave them.
  if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  std::vector<char*> argv;
  // args is taken by value, so its strings can be handed over as the non-const char* that argv
  // needs.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // rc is an error number, not errno. Any nonzero value discards the pid.
  return rc == 0 ? pid : -1;
}
