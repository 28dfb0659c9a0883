// The orderly shutdown once the event loop has ended, before a restart replaces
// the process image (and on quit): stop the capture tick, stop the sync worker,
// stop the runtime (tasks under way finish, nothing new starts), close the store.
// After it no thread of the application touches the database, so an exec never
// interrupts a write.
//
// Main thread, once.
#pragma once

#include "runtime.h"
#include "shell/app.h"

namespace lifecycle {

void orderly_shutdown(shell::App& app, brimcast::Runtime& runtime);

// The shutdown, under way or to come, stops waiting for what it may drop: an
// export under way gives up (its work folder goes with it) and a later one fails
// at once. Cloud requests in flight are aborted by the shutdown in any case. The
// store still closes. Any thread.
void hurry_shutdown(shell::App& app);

}  // namespace lifecycle
