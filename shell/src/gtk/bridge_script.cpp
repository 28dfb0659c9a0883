#include "gtk/bridge_script.h"

#include <nlohmann/json.hpp>

namespace shell::gtk {

namespace {

constexpr const char* kScript = R"JS((() => {
  'use strict';
  if (location.protocol !== 'brimcast:' || location.host !== 'localhost') return;
  if (window.__BRIMCAST_BRIDGE__) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.brimcast;
  const listeners = new Map();
  const asText = (e) => (typeof e === 'string' ? e : e && e.message ? e.message : String(e));
  const bridge = {
    transport: 'gtk',
    label: __LABEL__,
    invoke(cmd, args) {
      if (!channel) return Promise.reject('the native bridge is not available');
      let message;
      try {
        message = JSON.stringify({ cmd: String(cmd), args: args == null ? {} : args });
      } catch (e) {
        return Promise.reject(asText(e));
      }
      return channel.postMessage(message).then(
        (text) => {
          const answer = JSON.parse(text);
          if (answer.ok) return answer.value;
          throw answer.error;
        },
        (e) => { throw asText(e); });
    },
    listen(event, handler) {
      const name = String(event);
      let set = listeners.get(name);
      if (!set) { set = new Set(); listeners.set(name, set); }
      const entry = (payload) => handler(payload);
      set.add(entry);
      return Promise.resolve(() => { set.delete(entry); });
    },
    dispatch(event, payload) {
      const set = listeners.get(event);
      if (!set) return 0;
      const handlers = Array.from(set);
      for (const handler of handlers) {
        try { handler(payload); } catch (e) { console.error(e); }
      }
      return handlers.length;
    },
  };
  // The view keeps a click behind the keys typed before it, and learns from this
  // count when the page has handled them.
  const keys = window.webkit && window.webkit.messageHandlers &&
               window.webkit.messageHandlers.brimcastKeys;
  if (keys) {
    let handled = 0;
    addEventListener('keydown', (e) => { if (e.isTrusted) keys.postMessage(++handled); }, true);
  }
  Object.defineProperty(window, '__BRIMCAST_BRIDGE__', {
    value: Object.freeze(bridge), writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

template <typename Json>
std::string ascii_json(const Json& j) {
  return j.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string bridge_script(const std::string& label) {
  std::string script = kScript;
  const std::string placeholder = "__LABEL__";
  script.replace(script.find(placeholder), placeholder.size(), ascii_json(nlohmann::json(label)));
  return script;
}

std::string dispatch_script(const std::string& event, const nlohmann::ordered_json& payload) {
  return "window.__BRIMCAST_BRIDGE__ ? window.__BRIMCAST_BRIDGE__.dispatch(" +
         ascii_json(nlohmann::json(event)) + ", " + ascii_json(payload) + ") : 0;";
}

}  // namespace shell::gtk
