#include "support/x_property.h"

// Xlib's macros clash with other headers: include it last.
#include <X11/Xlib.h>

namespace testsupport {

bool read_property(Display* d, unsigned long window, const char* name, unsigned long type,
                   std::string* bytes, std::vector<unsigned long>* longs) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1L << 24, False, type, &actual,
                         &format, &count, &after, &data) != Success ||
      actual == None) {
    if (data)
      XFree(data);
    return false;
  }
  if (format == 8 && bytes) {
    bytes->assign(reinterpret_cast<const char*>(data), count);
  } else if (format == 32 && longs) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    longs->assign(items, items + count);
  }
  XFree(data);
  return true;
}

}  // namespace testsupport
