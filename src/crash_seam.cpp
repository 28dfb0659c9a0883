#include "crash_seam.h"

#if defined(BRIMCAST_TEST_HOOKS) && BRIMCAST_TEST_HOOKS
#include <asio/post.hpp>

#include <cstdlib>
#include <string_view>

#include "shell/signal_stack.h"
#endif

namespace brimcast {

#if defined(BRIMCAST_TEST_HOOKS) && BRIMCAST_TEST_HOOKS
void arm_stack_overflow_seam(shell::App& app, Runtime& runtime) {
  const char* where = std::getenv("BRIMCAST_TEST_OVERFLOW_STACK");
  if (where == nullptr) {
    return;
  }
  const std::string_view thread = where;
  if (thread == "main") {
    app.post_to_main(shell::overflow_stack);
  } else if (thread == "tasks") {
    runtime.spawn(shell::overflow_stack);
  } else if (thread == "blocking") {
    asio::post(runtime.blocking(), shell::overflow_stack);
  }
}
#else
void arm_stack_overflow_seam(shell::App&, Runtime&) {}
#endif

}  // namespace brimcast
