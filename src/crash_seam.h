// A seam of test builds only (BRIMCAST_TEST_HOOKS): with BRIMCAST_TEST_OVERFLOW_STACK
// set to "main", "tasks" or "blocking", the running app overflows the stack of that
// thread once start-up is done, so a test can see that the crash still leaves its
// marker ("server", the loopback server's thread, is the shell's own seam, at its
// first connection). In other builds it does nothing.
//
// Main thread, at the end of start-up.
#pragma once

#include "runtime.h"
#include "shell/app.h"

namespace brimcast {

void arm_stack_overflow_seam(shell::App& app, Runtime& runtime);

}  // namespace brimcast
