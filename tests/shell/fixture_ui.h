// A tiny UI for shell tests: an index page whose script calls the bridge and
// shows the answer, packed into an asset table like the generated one.
// Build one per test; it owns the compressed bytes the table points into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shell/assets.h"
#include "shell/config.h"

namespace shelltest {

inline constexpr const char* kIndexHtml = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>fixture</title>
<link rel="stylesheet" href="/assets/app.css"></head>
<body><h1 id="status">booting</h1><pre id="log"></pre>
<script>window.inlineRan = true;</script>
<script type="module" src="/assets/app.js"></script></body></html>
)";

// Works with the gtk bridge: asks the native side for the version and for an
// echo, then reports both (and the first event it gets) back through invoke.
inline constexpr const char* kAppJs = R"(
const status = document.getElementById('status');
const log = (t) => { document.getElementById('log').textContent += t + '\n'; };
async function main() {
  const bridge = window.__BRIMCAST_BRIDGE__;
  if (!bridge) { status.textContent = 'no bridge'; return; }
  const version = await bridge.invoke('plugin:app|version', {});
  const echo = await bridge.invoke('echo', { text: 'round trip', n: 42 });
  let refused = '';
  try { await bridge.invoke('no_such_command', {}); } catch (e) { refused = e; }
  await bridge.listen('fixture://ping', (payload) => {
    bridge.invoke('report', { kind: 'event', payload, label: bridge.label });
  });
  document.addEventListener('mousedown', () => {
    bridge.invoke('plugin:window|start_dragging', {}).then(() => 'ok', (e) => e)
      .then((result) => bridge.invoke('report', { kind: 'drag', result }));
  });
  const dragWithoutPress =
    await bridge.invoke('plugin:window|start_dragging', {}).then(() => 'ok', (e) => e);
  await bridge.listen('fixture://leave', () => {
    // The shell must refuse to navigate away from the app's pages.
    location.href = 'https://example.invalid/';
    setTimeout(() => bridge.invoke('report', { kind: 'still-here', href: location.href }), 700);
  });
  // Survives a restart when the website data is persistent.
  const storageKey = 'fixture-' + bridge.label;
  const stored = localStorage.getItem(storageKey);
  localStorage.setItem(storageKey, 'kept');
  status.textContent = 'bridge ok ' + version + ' ' + echo.text;
  log(JSON.stringify({ version, echo, refused, label: bridge.label }));
  const sheet = await fetch('/assets/app.css').then(
    (r) => ({ status: r.status, type: r.headers.get('content-type'),
              csp: r.headers.get('content-security-policy') }),
    (e) => String(e));
  await bridge.invoke('report', { kind: 'boot', version, echo, refused, label: bridge.label,
                                  transport: bridge.transport, href: location.href,
                                  sheet, inlineRan: !!window.inlineRan, dragWithoutPress, stored,
                                  background: getComputedStyle(document.body).backgroundColor });
}
main().catch((e) => { status.textContent = 'failed ' + e; });
)";

inline constexpr const char* kAppCss =
    "body { background: #1d3557; color: #f1faee; font: 24px sans-serif; }\n";

// Served as "/assets/big.bin" when a fixture asks for one.
inline constexpr const char* kBigFilePath = "/assets/big.bin";

class FixtureUi {
 public:
  // `big_file_bytes` > 0 adds kBigFilePath, that many bytes long: an answer
  // no socket buffer holds whole.
  explicit FixtureUi(std::size_t big_file_bytes = 0) {
    add("/index.html", kIndexHtml);
    add("/assets/app.js", kAppJs);
    add("/assets/app.css", kAppCss);
    add("/fonts/x.woff2", std::string("wOF2\0\1\2", 7));
    if (big_file_bytes > 0) {
      add(kBigFilePath, std::string(big_file_bytes, 'b'), 1);
    }
    for (size_t i = 0; i < files_.size(); ++i) {
      entries_.push_back(
          {paths_[i], reinterpret_cast<const std::uint8_t*>(files_[i].data()), files_[i].size()});
    }
  }
  FixtureUi(const FixtureUi&) = delete;
  FixtureUi& operator=(const FixtureUi&) = delete;

  shell::AssetTable table() const { return entries_; }

  shell::ShellConfig config() const {
    shell::ShellConfig c;
    c.product_name = "Brimcast";
    c.version = "0.1.1";
    c.identifier = "com.brimcast.desktop";
    c.csp =
        "default-src 'self'; script-src 'self'; connect-src 'self'; img-src 'self' data:; "
        "style-src 'self' 'unsafe-inline'";
    c.assets = table();
    c.permitted_commands = {"plugin:app|version",      "plugin:event|listen",
                            "plugin:event|unlisten",   "plugin:window|start_dragging",
                            "plugin:process|restart",  "plugin:autostart|is_enabled",
                            "plugin:autostart|enable", "plugin:autostart|disable",
                            "plugin:updater|check",    "plugin:event|emit"};
    return c;
  }

 private:
  void add(std::string path, const std::string& body, int quality = 11) {
    paths_.push_back(std::move(path));
    files_.push_back(shell::brotli_compress(body, quality));
  }
  std::vector<std::string> paths_;
  std::vector<std::string> files_;
  std::vector<shell::EmbeddedAsset> entries_;
};

}  // namespace shelltest
