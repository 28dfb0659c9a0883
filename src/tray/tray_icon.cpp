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

void open_main_window(shell::App& app, TrayPopoverState& state, const char* route) {
  (void)close_tray_popover(app, state);
  (void)lifecycle::show_main_window_with_navigate_payload(app, std::string(route));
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
  options.on_menu = [a, state](const std::string& id) { handle_tray_menu(*a, *state, id); };
  auto made = app.create_tray(std::move(options));
  if (!made)
    return util::unexpected(made.error());
  return update_tray_state(app, *db);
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

void handle_tray_menu(shell::App& app, TrayPopoverState& state, const std::string& item_id) {
  if (item_id == kMenuOpenDashboard) {
    open_main_window(app, state, "dashboard");
  } else if (item_id == kMenuSettings) {
    open_main_window(app, state, "settings");
  } else if (item_id == kMenuQuit) {
    app.request_exit(0);
  }
}

}  // namespace tray
