// The document-start script that gives a page of the app its bridge object,
// window.__BRIMCAST_BRIDGE__ (transport "gtk", the window label, invoke,
// listen and the dispatch the native side calls to deliver events).
// A pure function; any thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace shell::gtk {

// The message handler the script posts to: window.webkit.messageHandlers.<name>.
inline constexpr const char* kMessageHandler = "brimcast";
// The handler it tells the number of key presses the page has handled to.
inline constexpr const char* kKeysHandler = "brimcastKeys";

std::string bridge_script(const std::string& label);

// "window.__BRIMCAST_BRIDGE__.dispatch(<event>, <payload>)" for one event,
// safe for any event name and payload (both JSON-encoded, ASCII only). Its value
// is the number of the page's listeners it called (0 without a bridge).
std::string dispatch_script(const std::string& event, const nlohmann::ordered_json& payload);

}  // namespace shell::gtk
