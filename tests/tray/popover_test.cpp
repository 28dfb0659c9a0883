// The tray popover on the shell's test double: the icon's events and the page's
// commands drive it as the desktop would, and the test's own clock decides when
// the delayed hide is due — so "900 ms" is checked exactly, without sleeping.
#include "tray/popover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/table.h"
#include "db/app_db.h"
#include "lib.h"
#include "lifecycle/main_window.h"
#include "repos/settings.h"
#include "shell/testing/test_app.h"
#include "support/app_env.h"
#include "tray/tray_icon.h"

namespace {

using namespace std::chrono_literals;
using shell::TrayEvent;
using shell::TrayEventKind;
using shell::TrayRect;
using shell::testing::Op;
using shell::testing::TestApp;

constexpr TrayRect kIcon{1000, 0, 22, 24};
constexpr const char* kPopover = "tray-popover";

TrayEvent event(TrayEventKind kind, shell::MouseButton button = shell::MouseButton::Left,
                shell::ButtonState state = shell::ButtonState::Up) {
  TrayEvent e;
  e.kind = kind;
  e.button = button;
  e.state = state;
  e.rect = kIcon;
  return e;
}

class Popover : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = app_.app_data_dir();
    ASSERT_TRUE(dir);
    auto opened = db::AppDb::open(*dir);
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_ = *opened;
    app_.manage<db::AppDb>(db_);
    commands::install_dispatcher(app_, [](std::function<void()> task) { task(); });
    // Onboarded: the main window exists, hidden.
    shell::WindowOptions main;
    main.label = "main";
    main.visible = false;
    ASSERT_TRUE(app_.create_window(main));
    ASSERT_TRUE(tray::setup_tray(app_, db_));
    state_ = app_.state<tray::TrayPopoverState>();
    ASSERT_TRUE(state_);
  }

  void send(TrayEventKind kind) { ASSERT_TRUE(app_.send_tray_event("brimcast-tray", event(kind))); }
  void click() { send(TrayEventKind::Click); }
  void invoke(const std::string& cmd) {
    auto r = app_.invoke(cmd, nlohmann::json::object(), kPopover);
    ASSERT_TRUE(r.ok) << cmd << ": " << r.error;
  }
  bool shown() {
    auto s = app_.window_state(kPopover);
    return s && s->visible;
  }
  bool focused() {
    auto s = app_.window_state(kPopover);
    return s && s->focused;
  }
  int hides() {
    int n = 0;
    for (const auto& op : app_.operations())
      n += op == std::string("hide ") + kPopover;
    return n;
  }

  testsupport::IsolatedUserDirs dirs_;
  TestApp app_{brimcast::make_shell_config({})};
  std::shared_ptr<db::AppDb> db_;
  std::shared_ptr<tray::TrayPopoverState> state_;
};

TEST(PopoverPosition, CentresOnTheIconAboveWhenThereIsRoomElseBelowThenClamps) {
  const TrayRect screen{0, 0, 1920, 1080};
  const TrayRect right_monitor{1920, 0, 1280, 1024};
  struct Case {
    TrayRect icon;
    std::optional<TrayRect> monitor;
    tray::Point at;
    shell::Size size{408, 368};
  } cases[] = {
      {kIcon, std::nullopt, {807, 32}},                // no room above: 8 below the icon
      {kIcon, screen, {807, 32}},                      // inside the monitor: unchanged
      {{1000, 1056, 22, 24}, screen, {807, 680}},      // bottom panel: 8 above
      {{10.5, 376, 21, 24}, std::nullopt, {-183, 0}},  // 10.5 + 10.5 − 204; 376 − 376 = 0 → above
      {{10.5, 376, 21, 24}, screen, {0, 0}},           // kept inside the left edge
      {{1900, 0, 22, 24}, screen, {1512, 32}},         // kept inside the right edge
      {{1000.25, 0, 22.5, 24.5}, std::nullopt, {808, 33}},  // 807.5 and 32.5: halves away from 0
      {{3190, 1000, 24, 24}, right_monitor, {2792, 624}},   // the icon's own monitor
      // Grown with large text (1.5 ×): centred and kept inside by its own size.
      {kIcon, screen, {705, 32}, {612, 552}},
      {{1000, 1056, 22, 24}, screen, {705, 496}, {612, 552}},
      {{1900, 0, 22, 24}, screen, {1308, 32}, {612, 552}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray::popover_position(c.icon, c.monitor, c.size), c.at)
        << c.icon.x << "," << c.icon.y << " " << c.icon.width << "x" << c.icon.height;
  }
}

TEST_F(Popover, HoverShowsWithoutFocusAndHidesExactly900msAfterLeaving) {
  send(TrayEventKind::Enter);
  ASSERT_TRUE(shown());
  EXPECT_FALSE(focused());
  auto w = app_.window_state(kPopover);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->position, std::make_pair(807, 32));
  EXPECT_EQ(w->options.inner_size, (shell::Size{408, 368}));
  EXPECT_EQ(w->options.title, "Brimcast");
  EXPECT_FALSE(w->options.decorated);
  EXPECT_TRUE(w->options.always_on_top);
  EXPECT_EQ(w->options.page, "/index.html?trayPopover=today");
  // Its page grows with large text, and so does the window, up to the work area.
  EXPECT_TRUE(w->options.scale_with_text);
  EXPECT_TRUE(w->options.fit_work_area);

  send(TrayEventKind::Leave);
  app_.advance_time(899ms);
  EXPECT_TRUE(shown()) << "still open at 899 ms";
  app_.advance_time(1ms);
  EXPECT_FALSE(shown()) << "hidden at 900 ms";
}

TEST_F(Popover, EnteringThePageKeepsItOpenAndLeavingThePageHidesLater) {
  send(TrayEventKind::Enter);
  send(TrayEventKind::Leave);
  app_.advance_time(500ms);
  invoke("tray_popover_mouse_entered");
  app_.advance_time(2000ms);
  EXPECT_TRUE(shown()) << "the pointer is over the page";

  invoke("tray_popover_mouse_left");
  app_.advance_time(899ms);
  EXPECT_TRUE(shown());
  app_.advance_time(1ms);
  EXPECT_FALSE(shown());
}

// A page still loading, or busy, reports the pointer late: the pointer the window
// system has over the popover keeps it open all the same, and once the pointer is
// gone the popover hides at the next look.
TEST_F(Popover, APointerOverThePopoverKeepsItOpenBeforeItsPageSaysSo) {
  send(TrayEventKind::Enter);
  send(TrayEventKind::Leave);
  app_.set_pointer_inside(kPopover, true);
  app_.advance_time(900ms);
  EXPECT_TRUE(shown()) << "hidden from under the pointer";
  app_.advance_time(5000ms);
  EXPECT_TRUE(shown());

  app_.set_pointer_inside(kPopover, false);
  app_.advance_time(900ms);
  EXPECT_FALSE(shown()) << "the pointer left without the page saying so";
  EXPECT_EQ(app_.pending_timers(), 0);

  // The page's own report, when it comes, ends the looking.
  send(TrayEventKind::Enter);
  send(TrayEventKind::Leave);
  app_.set_pointer_inside(kPopover, true);
  app_.advance_time(900ms);
  invoke("tray_popover_mouse_entered");
  app_.advance_time(900ms);
  EXPECT_EQ(app_.pending_timers(), 0);
  EXPECT_TRUE(shown());
}

TEST_F(Popover, ManyEnterLeavePairsEndInOneHide) {
  send(TrayEventKind::Enter);
  for (int i = 0; i < 5; ++i) {
    invoke("tray_popover_mouse_entered");
    invoke("tray_popover_mouse_left");
    app_.advance_time(100ms);
  }
  app_.advance_time(5000ms);
  EXPECT_FALSE(shown());
  EXPECT_EQ(hides(), 1) << "only the newest pending hide acts";
  EXPECT_EQ(app_.pending_timers(), 0);
}

TEST_F(Popover, AClickPinsWithFocusAndLeavingNoLongerHides) {
  send(TrayEventKind::Enter);
  send(TrayEventKind::Leave);
  app_.advance_time(899ms);
  click();  // inside the 900 ms: the pending hide must not undo it
  app_.advance_time(5000ms);
  EXPECT_TRUE(shown());
  EXPECT_TRUE(focused());
  EXPECT_TRUE(state_->pinned.load());

  send(TrayEventKind::Leave);
  invoke("tray_popover_mouse_left");
  app_.advance_time(5000ms);
  EXPECT_TRUE(shown()) << "a pinned popover stays";

  click();
  EXPECT_FALSE(shown()) << "a second click closes it";
  EXPECT_FALSE(state_->pinned.load());
}

TEST_F(Popover, HoverOffStillLetsClicksWork) {
  ASSERT_TRUE(repos::settings::set_setting(*db_, "tray.show_on_hover", "false"));
  send(TrayEventKind::Enter);
  EXPECT_EQ(app_.window_state(kPopover), std::nullopt) << "not even created";
  click();
  EXPECT_TRUE(shown());
}

TEST_F(Popover, AVisibleMainWindowClosesThePopoverAndNeverOpensIt) {
  click();
  ASSERT_TRUE(shown());
  ASSERT_TRUE(app_.get_window("main")->show());
  send(TrayEventKind::Enter);
  EXPECT_FALSE(shown());
  click();
  EXPECT_FALSE(shown());
  EXPECT_FALSE(state_->pinned.load());
}

TEST_F(Popover, OtherIconEventsAreIgnored) {
  using shell::ButtonState;
  using shell::MouseButton;
  for (const TrayEvent& e : {event(TrayEventKind::Click, MouseButton::Left, ButtonState::Down),
                             event(TrayEventKind::Click, MouseButton::Right),
                             event(TrayEventKind::Click, MouseButton::Middle),
                             event(TrayEventKind::DoubleClick), event(TrayEventKind::Move)}) {
    ASSERT_TRUE(app_.send_tray_event("brimcast-tray", e));
  }
  EXPECT_EQ(app_.window_state(kPopover), std::nullopt);
}

TEST_F(Popover, HideCommandClosesAPinnedPopoverAndReportsAFailingHide) {
  click();
  invoke("hide_tray_popover");
  EXPECT_FALSE(shown());
  EXPECT_FALSE(state_->pinned.load());

  click();
  app_.fail(Op::Hide, "window system gone", kPopover);
  auto r = app_.invoke("hide_tray_popover", nlohmann::json::object(), kPopover);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "window system gone");
}

TEST_F(Popover, TheWindowIsMadeOnceAndKept) {
  click();
  click();
  click();
  int creates = 0;
  for (const auto& op : app_.operations())
    creates += op == std::string("create ") + kPopover;
  EXPECT_EQ(creates, 1);
}

// The popover goes where the icon is when it opens, as the tray host has it now
// (a host that restarted may have moved it since the event), and by the size the
// window has on screen (grown with large text); without an answer from the icon,
// by the event's rectangle.
TEST_F(Popover, ItOpensByTheIconsPlaceNowAndItsOwnSize) {
  send(TrayEventKind::Enter);  // makes the window
  send(TrayEventKind::Leave);
  app_.advance_time(900ms);
  ASSERT_FALSE(shown());
  ASSERT_TRUE(app_.set_window_size(kPopover, {612, 552}));
  EXPECT_EQ(app_.window_state(kPopover)->position, std::make_pair(807, 32));

  ASSERT_TRUE(app_.set_tray_geometry(
      "brimcast-tray", shell::TrayGeometry{{100, 0, 22, 24}, TrayRect{0, 0, 1920, 1080}}));
  send(TrayEventKind::Enter);
  ASSERT_TRUE(shown());
  EXPECT_EQ(app_.window_state(kPopover)->position, std::make_pair(0, 32)) << "by the icon now";
  send(TrayEventKind::Leave);
  app_.advance_time(900ms);

  ASSERT_TRUE(app_.set_tray_geometry("brimcast-tray", std::nullopt));
  click();
  EXPECT_EQ(app_.window_state(kPopover)->position, std::make_pair(705, 32)) << "by the event";
}

// Alt+F4 on the pinned popover: the close is refused and the popover closes as
// closing always does, so the next hover is a hover again.
TEST_F(Popover, AWindowManagerCloseClosesThePopoverAndKeepsTheWindow) {
  app_.set_window_event_handler(
      [this](const shell::WindowEvent& e) { return brimcast::handle_window_event(app_, e); });
  click();
  invoke("tray_popover_mouse_entered");
  ASSERT_TRUE(state_->pinned.load());
  const auto generation = state_->generation.load();
  EXPECT_TRUE(app_.request_close(kPopover)) << "the close is prevented";
  ASSERT_TRUE(app_.window_state(kPopover));
  EXPECT_FALSE(app_.window_state(kPopover)->closed);
  EXPECT_FALSE(shown());
  EXPECT_FALSE(state_->pinned.load());
  EXPECT_FALSE(state_->pointer_inside.load());
  EXPECT_GT(state_->generation.load(), generation);

  send(TrayEventKind::Enter);
  ASSERT_TRUE(shown());
  send(TrayEventKind::Leave);
  app_.advance_time(900ms);
  EXPECT_FALSE(shown()) << "a hover-opened popover hides again";
  click();
  EXPECT_TRUE(shown() && state_->pinned.load()) << "a click pins again";

  // A failing hide is only logged; the window stays all the same.
  app_.fail(Op::Hide, "window system gone", kPopover);
  EXPECT_TRUE(app_.request_close(kPopover));
  EXPECT_TRUE(app_.get_window(kPopover));
}

// The tooltip would cover the popover's last row: off while the popover shows,
// with its text left as the capture state set it.
TEST_F(Popover, TheTooltipIsOffWhileThePopoverShows) {
  auto tooltip = [this] { return app_.tray_state("brimcast-tray")->tooltip_enabled; };
  const std::string text = app_.tray_state("brimcast-tray")->tooltip;
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(tooltip());
  send(TrayEventKind::Enter);
  EXPECT_FALSE(tooltip()) << "hover";
  send(TrayEventKind::Leave);
  app_.advance_time(900ms);
  EXPECT_TRUE(tooltip()) << "hidden after the hover";
  click();
  EXPECT_FALSE(tooltip()) << "pinned";
  ASSERT_TRUE(tray::update_tray_state(app_, *db_));
  EXPECT_FALSE(tooltip()) << "a new capture state leaves it off";
  click();
  EXPECT_TRUE(tooltip()) << "closed by a click";
  EXPECT_EQ(app_.tray_state("brimcast-tray")->tooltip, text);
}

// A pinned popover would stay above the main window and cover its buttons: every
// other way the main window comes forward closes the popover first, as the tray
// menu does (below).
TEST_F(Popover, ShowingTheMainWindowClosesAPinnedPopoverFirst) {
  struct Case {
    const char* path;
    std::function<void()> show;
  } cases[] = {
      {"second launch",
       [&] { lifecycle::handle_single_instance_activation(app_, {"brimcast"}, "/home"); }},
      {"route from the main page",
       [&] {
         ASSERT_TRUE(app_.invoke("show_main_window", {{"route", "settings"}}).ok);
       }},
      {"popover action",
       [&] {
         ASSERT_TRUE(app_.invoke("show_main_window", {{"route", "dashboard"}}, kPopover).ok);
       }},
      {"tray host gone",
       [&] { app_.set_tray_docking("brimcast-tray", shell::TrayDocking::NoHost); }},
  };
  for (const auto& c : cases) {
    app_.set_tray_docking("brimcast-tray", shell::TrayDocking::Docked);
    ASSERT_TRUE(app_.get_window("main")->hide());
    click();
    ASSERT_TRUE(shown() && state_->pinned.load()) << c.path;
    const size_t before = app_.operations().size();
    c.show();
    EXPECT_FALSE(shown()) << c.path;
    EXPECT_FALSE(state_->pinned.load()) << c.path;
    EXPECT_TRUE(app_.window_state("main")->visible) << c.path;
    const auto ops = app_.operations();
    const std::vector<std::string> after(ops.begin() + static_cast<long>(before), ops.end());
    const auto hide = std::find(after.begin(), after.end(), std::string("hide ") + kPopover);
    EXPECT_LT(hide - after.begin(),
              std::find(after.begin(), after.end(), "show main") - after.begin())
        << c.path << ": the popover closes before the main window shows";
  }
}

TEST_F(Popover, MenuItemsCloseThePopoverAndOpenTheRoute) {
  struct Case {
    const char* item;
    const char* route;
  } cases[] = {{"tray-open-dashboard", "dashboard"}, {"tray-settings", "settings"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(app_.get_window("main")->hide());
    click();
    app_.clear_events();
    ASSERT_TRUE(app_.send_tray_menu("brimcast-tray", c.item));
    EXPECT_FALSE(shown()) << c.item;
    EXPECT_TRUE(app_.window_state("main")->visible) << c.item;
    auto events = app_.events();
    ASSERT_EQ(events.size(), 2u) << c.item;
    EXPECT_EQ(events[1].name, "app://navigate");
    EXPECT_EQ(events[1].payload["route"], c.route);
  }
  ASSERT_TRUE(app_.send_tray_menu("brimcast-tray", "unknown-item"));
  EXPECT_TRUE(app_.exit_requests().empty());
  ASSERT_TRUE(app_.send_tray_menu("brimcast-tray", "tray-quit"));
  EXPECT_EQ(app_.exit_requests(), std::vector<int>{0});
}

}  // namespace
