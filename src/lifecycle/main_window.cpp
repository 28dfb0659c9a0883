#include "lifecycle/main_window.h"

#include <fmt/format.h>

#include "config/app_config.h"
#include "onboarding_log.h"
#include "repos/settings.h"
#include "shell/outside_text.h"
#include "tray/popover.h"
#include "util/log.h"

namespace lifecycle {
namespace {

constexpr std::string_view kSetupStep = "lifecycle.setup_main_window";

}  // namespace

shell::WindowOptions main_window_options(StartupMode mode) {
  const bool onboarding = mode == StartupMode::kOnboarding;
  shell::WindowOptions o;
  o.label = std::string(kMainWindowLabel);
  o.page = "/index.html";
  // What taskbars and window switchers show; the page draws its own frame inside.
  o.title = config::app_config().product_name;
  o.inner_size = onboarding ? shell::Size{960, 720} : shell::Size{1280, 780};
  o.min_inner_size = onboarding ? shell::Size{420, 560} : shell::Size{1280, 640};
  // Both are larger than a scaled laptop screen, where the title bar and its close
  // button would end up off screen.
  o.fit_work_area = true;
  // Its page is drawn larger with larger text: the window opens larger with it.
  o.scale_with_text = true;
  o.visible = onboarding;
  o.resizable = true;
  o.decorated = true;
  o.transparent_titlebar = true;
  return o;
}

Done setup_main_window(shell::App& app, db::AppDb& db) {
  auto stored = repos::settings::get_setting_or_default(db, "onboarding_complete");
  if (!stored)
    return util::unexpected(stored.error().to_string());
  const bool onboarded = setting_is_true(*stored);
  const StartupMode mode = onboarded ? StartupMode::kSilent : StartupMode::kOnboarding;
  const bool visible = !onboarded;
  onboarding_log::info(kSetupStep, fmt::format("onboarded={} startup_mode={} visible={}", onboarded,
                                               to_text(mode), visible));

  auto window = app.create_window(main_window_options(mode));
  if (!window)
    return util::unexpected(window.error());

  if (auto s = app.emit(std::string(kStartupModeEvent), startup_mode_json(mode)); !s) {
    return util::unexpected(s.message());
  }
  onboarding_log::info(kSetupStep, "emitted app://startup-mode");
  return {};
}

Done show_main_window_with_navigate_payload(shell::App& app,
                                            const std::optional<std::string>& route) {
  auto window = app.get_window(std::string(kMainWindowLabel));
  if (!window)
    return util::unexpected(std::string("main window not found"));
  auto was_visible = window->is_visible();
  if (!was_visible)
    return util::unexpected(was_visible.error());
  // While the main window is visible the popover never shows: a pinned one would
  // stay above the window and cover its buttons.
  tray::dismiss_tray_popover(app);
  if (auto s = window->show(); !s)
    return util::unexpected(s.message());
  if (auto s = window->set_focus(); !s)
    return util::unexpected(s.message());

  const std::string label(kMainWindowLabel);
  if (!*was_visible) {
    auto s = app.emit_to(label, std::string(kMainWindowShownEvent),
                         main_window_shown_json(surface_for_route(route)));
    if (!s)
      return util::unexpected(s.message());
  }
  if (route) {
    auto s = app.emit_to(label, std::string(kNavigateEvent), navigate_json(*route));
    if (!s)
      return util::unexpected(s.message());
  }
  return {};
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i)
      out += ", ";
    out += '"';
    for (char c : shell::escaped_for_log(items[i])) {
      if (c == '"')
        out += '\\';
      out += c;
    }
    out += '"';
  }
  out += "]";
  return out;
}

void handle_single_instance_activation(shell::App& app, const std::vector<std::string>& args,
                                       const std::string& cwd) {
  onboarding_log::info("lifecycle.single_instance",
                       fmt::format("secondary launch cwd={} args={}", shell::escaped_for_log(cwd),
                                   debug_list(args)));
  auto shown = show_main_window_with_navigate_payload(app, std::string("dashboard"));
  if (!shown) {
    util::logger("lifecycle").warn("failed to focus existing Brimcast instance: {}", shown.error());
  }
}

}  // namespace lifecycle
