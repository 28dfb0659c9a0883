// Tray icons of a back end that has no XEmbed tray: each keeps its id, tooltip
// and icon so the app behaves the same, and its docking stays what the back end
// made it. A desktop without an X11 tray has no host for it; the loopback back
// end's client plays the tray host and drives the icon, so there it is docked.
// Thread-safe: every member locks; handlers run on the caller's thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/tray.h"

namespace shell::detail {

class StandInTray final : public Tray {
 public:
  StandInTray(TrayOptions options, TrayDocking docking)
      : options_(std::move(options)), docking_(docking) {}
  const std::string& id() const override { return options_.id; }
  Status set_tooltip(const std::string& text) override {
    std::lock_guard lock(mutex_);
    options_.tooltip = text;
    return Status::ok();
  }
  Status set_icon(const std::optional<TrayIcon>& icon) override {
    std::lock_guard lock(mutex_);
    options_.icon = icon;
    return Status::ok();
  }
  TrayDocking docking() const override { return docking_; }

  std::string tooltip() const {
    std::lock_guard lock(mutex_);
    return options_.tooltip;
  }
  bool has_icon() const {
    std::lock_guard lock(mutex_);
    return options_.icon.has_value();
  }
  // Hands an event or a menu choice to the icon's handlers, as a desktop would.
  void deliver(const TrayEvent& event) const {
    TrayEventHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = options_.on_event;
    }
    if (handler) {
      handler(event);
    }
  }
  void choose(const std::string& item_id) const {
    TrayMenuHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = options_.on_menu;
    }
    if (handler) {
      handler(item_id);
    }
  }

 private:
  mutable std::mutex mutex_;
  TrayOptions options_;
  const TrayDocking docking_;
};

class TrayRegistry {
 public:
  // A stand-in icon. NoHost: `why` says in the log line why the icon is not
  // shown. Docked: `why` names what shows it.
  Result<std::shared_ptr<Tray>> create(TrayOptions options, TrayDocking docking, const char* why);
  // Keeps an icon a back end made itself; fails when the id is taken.
  Result<std::shared_ptr<Tray>> add(std::shared_ptr<Tray> tray);
  // Drops every icon (on the thread that may destroy them).
  void clear();
  std::shared_ptr<Tray> get(const std::string& id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Tray>> trays_;
};

}  // namespace shell::detail
