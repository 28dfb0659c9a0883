// The X11 side of the permission flow: the listener's own check of the display.
#include <cstdlib>

#include "commands/permissions.h"
#include "tapline/listener.h"

namespace commands::permissions {

bool x_display_offers_record() {
  if (tapline::display_offers_record())
    return true;
  // An X server may drop a new connection at once while it closes another
  // client's (seen with Xvfb when connections come and go quickly): one more try
  // tells a display that is there from one that is not.
  return std::getenv("DISPLAY") != nullptr && tapline::display_offers_record();
}

}  // namespace commands::permissions
