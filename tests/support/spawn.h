// Starts a program with a whole environment of the test's choosing, without
// waiting for it: the process id, or -1 when it could not be started.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// `args[0]` is looked up on PATH unless it holds a slash.
inline pid_t spawn_with_env(std::vector<std::string> args, std::vector<std::string> env) {
  std::vector<char*> argv;
  std::vector<char*> envp;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
    return -1;
  return pid;
}

}  // namespace testsupport
