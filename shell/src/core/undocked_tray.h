// Tray icons of a back end that has no tray host to dock them in: each keeps
// its id, tooltip and icon so the app behaves the same, and no events come.
// Thread-safe: every member locks.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/tray.h"

namespace shell::detail {

class UndockedTray final : public Tray {
 public:
  explicit UndockedTray(TrayOptions options) : options_(std::move(options)) {}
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
  bool docked() const override { return false; }

 private:
  std::mutex mutex_;
  TrayOptions options_;
};

class TrayRegistry {
 public:
  // `why` says in the log line why the icon is not shown.
  Result<std::shared_ptr<Tray>> create(TrayOptions options, const char* why);
  std::shared_ptr<Tray> get(const std::string& id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Tray>> trays_;
};

}  // namespace shell::detail
