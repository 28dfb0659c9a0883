// The X11 side of the permission flow, kept apart: Xlib's macros (Bool, Status,
// None) would clash with the rest of the module, so Xlib comes last.
#include "commands/permissions.h"

#include <cstdlib>

#include <X11/Xlib.h>

namespace commands::permissions {

bool x_display_offers_record() {
  // The listener thread uses Xlib too; this is idempotent and must come first.
  XInitThreads();
  // Null: XOpenDisplay reads $DISPLAY itself and fails when it is unset.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr && std::getenv("DISPLAY") != nullptr) {
    // An X server may drop a new connection at once while it closes another
    // client's (seen with Xvfb when connections come and go quickly): one more try
    // tells a display that is there from one that is not.
    display = XOpenDisplay(nullptr);
  }
  if (display == nullptr) {
    return false;
  }
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  const bool offered = XQueryExtension(display, "RECORD", &opcode, &first_event, &first_error) != 0;
  XCloseDisplay(display);
  return offered;
}

}  // namespace commands::permissions
