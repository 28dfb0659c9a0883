// wait_for: polls a condition until it holds or a limit passes. Tests wait on what
// they expect to see, never on a fixed delay; the limits are generous because they
// only bound a failing run.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline bool wait_for(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace testsupport
