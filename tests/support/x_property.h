// Reading a window property back from the X server, for the probes of the tests.
//
// One thread, on a connection the caller holds (see with_display in tray_host.h).
#pragma once

#include <string>
#include <vector>

// Xlib's Display, without Xlib's macros in every test that includes this.
struct _XDisplay;

namespace testsupport {

// The property's items of `type` (an Atom; AnyPropertyType is 0): 8-bit items as
// bytes, 32-bit items as longs (as Xlib hands them over). False when absent.
bool read_property(_XDisplay* d, unsigned long window, const char* name, unsigned long type,
                   std::string* bytes, std::vector<unsigned long>* longs);

}  // namespace testsupport
