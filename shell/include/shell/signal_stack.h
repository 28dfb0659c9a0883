// An alternate signal stack for the calling thread. A thread that overflows its
// own stack has no room left for a signal handler; with a stack of its own the
// handler of a fatal signal (the crash marker's) still runs. The handler must be
// installed with SA_ONSTACK to use it.
//
// Threading: each thread calls it for itself, at its start; a thread's stack is
// released when that thread ends. Idempotent: a thread that already has an
// alternate stack large enough (one given by a sanitizer runtime, say) keeps it.
#pragma once

#include <cstddef>

namespace shell {

// At least this many bytes: room for a small handler on any architecture.
inline constexpr std::size_t kSignalStackBytes = 64 * 1024;

// False when the stack could not be made or installed (the thread then runs as
// before, without one).
bool use_alternate_signal_stack();

// Overflows the calling thread's stack until the kernel stops it with SIGSEGV:
// test builds use it to check that such a crash still leaves the crash marker.
void overflow_stack();

}  // namespace shell
