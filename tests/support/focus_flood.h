// FocusFlood: moves the X input focus back and forth, as fast as the server takes
// it, between each mapped top-level window of a display and its root window, on a
// thread of its own, so every application there has focus events queued at any
// moment. It goes on until it is destroyed or the display goes away (the X server
// ended under it); a lost connection ends the thread, not the test program. While
// it runs, the process's Xlib error handlers are its own: use it where no other
// connection of the test program expects errors.
//
// One owner; the destructor waits for the thread.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

class FocusFlood {
 public:
  explicit FocusFlood(const std::string& display);
  ~FocusFlood();
  FocusFlood(const FocusFlood&) = delete;
  FocusFlood& operator=(const FocusFlood&) = delete;

  // How many times the focus has been moved so far.
  long moves() const { return moves_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> moves_{0};
  std::thread thread_;
};

}  // namespace testsupport
