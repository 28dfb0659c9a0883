#include "tray/tray_icon.h"

#include "config/app_config.h"
#include "lifecycle/main_window.h"
#include "tray/visual_state.h"
#include "util/log.h"

namespace tray {
namespace {

spdlog::logger& log() {
  return util::logger("brimcast_lib::tray");
}

std::optional<shell::TrayIcon> tray_image() {
  auto png = config::default_window_icon();
  if (!png)
    return std::nullopt;
  return shell::TrayIcon{std::move(*png), true};
}

void open_main_window(shell::App& app, const char* route) {
  (void)lifecycle::show_main_window_with_navigate_payload(app, std::string(route));
}

// Without a tray icon nothing else leads back to the app.
Done show_main_window_for_lack_of_tray(shell::App& app, const char* why) {
  log().info("{}: showing the main window; closing it quits", why);
  return lifecycle::show_main_window_with_navigate_payload(app, std::nullopt);
}

}  // namespace

std::vector<shell::TrayMenuItem> tray_menu() {
  return {
      {std::string(kMenuOpenDashboard), "Open dashboard", false, true},
      {std::string(kMenuSettings), "Settings", false, true},
      {"", "", true, true},
      {std::string(kMenuQuit), "Quit Brimcast", false, true},
  };
}

Done setup_tray(shell::App& app, std::shared_ptr<db::AppDb> db) {
  auto state = std::make_shared<TrayPopoverState>();
  app.manage<TrayPopoverState>(state);
  // A TrayPopoverState already managed (a second call) is the one to use.
  state = app.state<TrayPopoverState>();

  shell::App* a = &app;
  shell::TrayOptions options;
  options.id = std::string(kTrayId);
  options.icon = tray_image();
  options.menu = tray_menu();
  options.menu_on_left_click = false;
  options.on_event = [a, db, state](const shell::TrayEvent& event) {
    handle_tray_event(*a, *db, state, event);
  };
  options.on_menu = [a](const std::string& id) { handle_tray_menu(*a, id); };
  options.on_docking = [a](shell::TrayDocking docking) { handle_tray_docking(*a, docking); };
  auto made = app.create_tray(std::move(options));
  if (!made)
    return util::unexpected(made.error());
  if (auto updated = update_tray_state(app, *db); !updated)
    return updated;
  // A host that is there but has not docked the icon yet is waited for.
  if ((*made)->docking() == shell::TrayDocking::NoHost)
    return show_main_window_for_lack_of_tray(app, "no tray host on this desktop");
  return {};
}

bool tray_icon_docked(shell::App& app) {
  auto icon = app.tray_by_id(std::string(kTrayId));
  return icon && icon->docked();
}

void handle_tray_docking(shell::App& app, shell::TrayDocking docking) {
  if (docking != shell::TrayDocking::NoHost)
    return;
  if (auto shown = show_main_window_for_lack_of_tray(app, "the tray host went away"); !shown)
    log().warn("failed to show main window: {}", shown.error());
}

Done update_tray_state(shell::App& app, db::AppDb& db) {
  auto icon = app.tray_by_id(std::string(kTrayId));
  if (!icon)
    return util::unexpected(std::string("tray icon not found"));
  auto visual = tray_visual_state(db);
  if (!visual)
    return util::unexpected(visual.error());
  if (auto s = icon->set_tooltip(std::string(tooltip_text(*visual))); !s)
    return util::unexpected(s.message());
  if (auto s = icon->set_icon(tray_image()); !s)
    return util::unexpected(s.message());
  return {};
}

void handle_tray_event(shell::App& app, db::AppDb& db, std::shared_ptr<TrayPopoverState> state,
                       const shell::TrayEvent& event) {
  Done done;
  switch (event.kind) {
    case shell::TrayEventKind::Click:
      if (event.button == shell::MouseButton::Left && event.state == shell::ButtonState::Up)
        done = handle_tray_left_click(app, *state, event);
      break;
    case shell::TrayEventKind::Enter:
      done = handle_tray_hover_enter(app, db, *state, event);
      break;
    case shell::TrayEventKind::Leave:
      schedule_hide_tray_popover(app, state);
      break;
    case shell::TrayEventKind::DoubleClick:
    case shell::TrayEventKind::Move:
      break;
  }
  if (!done)
    log().warn("failed to handle tray popover event: {}", done.error());
}

void handle_tray_menu(shell::App& app, const std::string& item_id) {
  if (item_id == kMenuOpenDashboard) {
    open_main_window(app, "dashboard");
  } else if (item_id == kMenuSettings) {
    open_main_window(app, "settings");
  } else if (item_id == kMenuQuit) {
    app.request_exit(0);
  }
}

}  // namespace tray
