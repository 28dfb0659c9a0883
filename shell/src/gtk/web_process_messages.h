// The messages between the app's windows and the app's extension of WebKit's web
// process (shell/web_process/), which WebKit loads into every web process of the
// app's context. The extension only ever answers; the app never depends on an
// answer, so a web process without the extension (a build that left it out) is
// only the poorer for it.
#pragma once

namespace shell::gtk {

// To a page, once no window of the app has been on screen for a while: its web
// process gives back what hidden pages need not keep. Answered, once done, with a
// message of the same name.
inline constexpr const char* kReleaseMemoryMessage = "brimcast:release-memory";

}  // namespace shell::gtk
