// Typist: types into an X server through XTest (xdotool) on a thread of its own,
// burst after burst, until it is destroyed, so an application listening to that
// server captures a steady stream of key presses.
//
// One owner; the destructor waits for the burst under way.
#pragma once

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace testsupport {

class Typist {
 public:
  explicit Typist(const std::string& display) {
    thread_ = std::thread([this, display] {
      while (!stop_.load()) {
        const int rc = std::system(
            ("DISPLAY=" + display + " xdotool type --delay 4 'the quick brown fox' >/dev/null 2>&1")
                .c_str());
        (void)rc;  // a failed burst of typing only means fewer events
      }
    });
  }
  ~Typist() {
    stop_ = true;
    thread_.join();
  }
  Typist(const Typist&) = delete;
  Typist& operator=(const Typist&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testsupport
