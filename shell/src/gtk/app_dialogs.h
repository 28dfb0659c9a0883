// The app's own dialogs on the desktop: what a page asks with alert() and confirm(),
// and a start-up that failed. Each is titled with the product's name and carries
// the app's icons (GTK's default icon list), so the desktop shows whose question
// it is; the text can be selected and copied.
//
// Main thread only, after GTK is initialised.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace shell::gtk {

// Answers the page's alert() and confirm() in `view` with a dialog titled
// `title` (its accessible name too), modal and transient for the view's window,
// holding the page's message with OK, and for a confirm Cancel as the default and
// focused answer: Return, Escape and closing all decline; OK must be chosen.
// The page waits for the answer as it would for WebKit's own dialog; prompt() and
// the leave-page question stay WebKit's.
void answer_script_dialogs(WebKitWebView* view, const std::string& title);

// Shows `text` in an error dialog titled `title` and returns once the user has
// dismissed it, or the main loop it runs was quit (an exit request).
void show_failure_dialog(const std::string& title, const std::string& text);

}  // namespace shell::gtk
