// The test display's screen as a desktop changes it: X resources such as the text
// scale (Xft.dpi), and the screen's size (a laptop leaving its monitor) through
// RandR with xrandr.
//
// One thread; the display is named explicitly.
#pragma once

#include <string>

namespace testsupport {

// Sets the display's resource database (the root window's RESOURCE_MANAGER, as
// xrdb does) to `resources` ("Xft.dpi: 144", one a line), where toolkits read them
// as they start. A server that starts afresh whenever its last client has gone
// forgets them: run it with -noreset. False when the display cannot be opened.
bool set_x_resources(const std::string& display, const std::string& resources);

// Makes the screen `width` x `height` pixels through RandR, as a monitor change
// does: Xvfb shrinks its one output to a mode of that size (and grows it again up
// to the size it started with). False when xrandr refused.
bool resize_screen(const std::string& display, int width, int height);

}  // namespace testsupport
