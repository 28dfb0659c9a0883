#include "core/stand_in_tray.h"

#include "core/log.h"

namespace shell::detail {

Result<std::shared_ptr<Tray>> TrayRegistry::create(TrayOptions options, TrayDocking docking,
                                                   const char* why) {
  std::lock_guard lock(mutex_);
  if (trays_.count(options.id) != 0) {
    return Error{"a tray icon with id " + options.id + " already exists"};
  }
  std::string id = options.id;
  auto tray = std::make_shared<StandInTray>(std::move(options), docking);
  trays_[id] = tray;
  if (docking == TrayDocking::Docked) {
    log().info("tray icon {} is shown by {}", id, why);
  } else {
    log().info("tray icon {} is not shown: {}; running without a tray icon", id, why);
  }
  return std::shared_ptr<Tray>(tray);
}

Result<std::shared_ptr<Tray>> TrayRegistry::add(std::shared_ptr<Tray> tray) {
  std::lock_guard lock(mutex_);
  if (trays_.count(tray->id()) != 0) {
    return Error{"a tray icon with id " + tray->id() + " already exists"};
  }
  trays_[tray->id()] = tray;
  return tray;
}

void TrayRegistry::clear() {
  std::map<std::string, std::shared_ptr<Tray>> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(trays_);
  }
}

std::shared_ptr<Tray> TrayRegistry::get(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

}  // namespace shell::detail
