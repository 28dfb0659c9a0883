#include "crash_seam.h"

#if defined(BRIMCAST_TEST_HOOKS) && BRIMCAST_TEST_HOOKS
#include <asio/post.hpp>

#include <cstdlib>
#include <limits>
#include <string_view>
#endif

namespace brimcast {

#if defined(BRIMCAST_TEST_HOOKS) && BRIMCAST_TEST_HOOKS
namespace {

// Each call keeps a frame the compiler cannot fold away, until the stack ends.
[[gnu::noinline]] int descend(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == std::numeric_limits<int>::max()) {
    return frame[0];  // never reached: the stack ends long before
  }
  return descend(depth + 1) + frame[0];
}

void overflow() {
  (void)descend(0);
}

}  // namespace

void arm_stack_overflow_seam(shell::App& app, Runtime& runtime) {
  const char* where = std::getenv("BRIMCAST_TEST_OVERFLOW_STACK");
  if (where == nullptr) {
    return;
  }
  const std::string_view thread = where;
  if (thread == "main") {
    app.post_to_main(overflow);
  } else if (thread == "tasks") {
    runtime.spawn(overflow);
  } else if (thread == "blocking") {
    asio::post(runtime.blocking(), overflow);
  }
}
#else
void arm_stack_overflow_seam(shell::App&, Runtime&) {}
#endif

}  // namespace brimcast
