// ListenerWatch: what the app does when capture's input listener is gone — the
// re-check of input access that the permission flow wires in. Capture calls
// `ended` when the listener thread ends on its own (the display closed, the record
// context lost, an X I/O error: anything but a stop it was asked for), once it has
// cleared `allowed` and `listener_started`; and `missing` at each tick that finds no
// listener running while capture would otherwise be permitted (onboarding complete,
// tracking not paused).
//
// Threading: `ended` runs on the ending listener thread, `missing` on the tick's
// thread; neither may block for long (post what must run on the main thread).
#pragma once

#include <functional>
#include <string>

namespace capture {

struct ListenerWatch {
  // Why the listener ended, e.g. "MissingDisplayError: lost the connection to …".
  std::function<void(const std::string& reason)> ended;
  std::function<void()> missing;
};

}  // namespace capture
