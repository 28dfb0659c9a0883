// The gtk back end's tray icon docked in a real tray host, Debian's `trayer`, on
// the private Xvfb of this program, with the pointer moved and clicked through
// xdotool: what the icon reports, its menu and its tooltip, and docking again after
// the host restarts.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/backends.h"
#include "support/tray_host.h"

namespace {

using namespace std::chrono_literals;

// Runs the GTK loop until `done` holds or `limit` passes; the limits are generous
// because they only bound a failing run.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    while (gtk_events_pending())
      gtk_main_iteration_do(FALSE);
    g_usleep(5000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds span) {
  pump_until([] { return false; }, span);
}

std::string display() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr ? d : "";
}

std::optional<testsupport::ScreenRect> icon_geometry() {
  return testsupport::embedded_icon(display());
}

void xdotool(const std::vector<std::string>& args) {
  EXPECT_TRUE(testsupport::xdotool(display(), args)) << args.at(0);
}

struct Recorded {
  std::vector<shell::TrayEvent> events;
  std::vector<std::string> menu;
  std::vector<shell::TrayDocking> docking;
  int count(shell::TrayEventKind kind) const {
    int n = 0;
    for (const auto& e : events)
      n += e.kind == kind;
    return n;
  }
};

constexpr const char* kTooltip = "Brimcast \u2014 tracking active";

shell::TrayOptions options(Recorded& rec) {
  shell::TrayOptions o;
  o.id = "brimcast-tray";
  o.tooltip = kTooltip;
  o.menu = {{"tray-open-dashboard", "Open dashboard", false, true},
            {"tray-settings", "Settings", false, true},
            {"", "", true, true},
            {"tray-quit", "Quit Brimcast", false, true}};
  o.menu_on_left_click = false;
  o.on_event = [&rec](const shell::TrayEvent& e) { rec.events.push_back(e); };
  o.on_menu = [&rec](const std::string& id) { rec.menu.push_back(id); };
  o.on_docking = [&rec](shell::TrayDocking d) { rec.docking.push_back(d); };
  return o;
}

std::unique_ptr<shell::App> make_app() {
  shell::ShellConfig config;
  config.identifier = "com.brimcast.tray-test";
  auto made = shell::make_gtk_app(config);
  EXPECT_TRUE(made.has_value()) << made.error();
  return made ? std::move(*made) : nullptr;
}

// The entries of the open context menu as they are shown, top to bottom: each
// item's label, "---" for a separator.
std::vector<std::string> open_menu_entries() {
  std::vector<std::string> entries;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* w = toplevels; w != nullptr; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (!gtk_widget_get_mapped(GTK_WIDGET(w->data)) || child == nullptr || !GTK_IS_MENU(child))
      continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i != nullptr; i = i->next) {
      GtkWidget* item = GTK_WIDGET(i->data);
      if (!gtk_widget_get_visible(item))
        continue;
      entries.emplace_back(
          GTK_IS_SEPARATOR_MENU_ITEM(item) ? "---" : gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
    }
    g_list_free(items);
  }
  g_list_free(toplevels);
  return entries;
}

// Whether the icon asks GTK for its tooltip: the window it draws in, the one that
// keeps the tooltip's text, lets GTK show it.
bool icon_asks_for_tooltip() {
  bool asks = false;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* w = toplevels; w != nullptr; w = w->next) {
    gchar* text = gtk_widget_get_tooltip_text(GTK_WIDGET(w->data));
    if (text != nullptr && std::string(text) == kTooltip)
      asks = asks || gtk_widget_get_has_tooltip(GTK_WIDGET(w->data)) != FALSE;
    g_free(text);
  }
  g_list_free(toplevels);
  return asks;
}

TEST(XEmbedTray, DocksAndReportsItsGeometryClicksAndMenu) {
  testsupport::TrayHost host(display());
  ASSERT_TRUE(host.started());
  auto app = make_app();
  ASSERT_TRUE(app);
  Recorded rec;
  auto tray = app->create_tray(options(rec));
  ASSERT_TRUE(tray.has_value()) << tray.error();
  ASSERT_TRUE(pump_until([&] { return (*tray)->docked(); })) << "never docked";
  std::optional<testsupport::ScreenRect> g;
  ASSERT_TRUE(pump_until([&] { return (g = icon_geometry()).has_value(); }));

  xdotool({"mousemove", std::to_string(g->x + g->width / 2), std::to_string(g->y + g->height / 2)});
  ASSERT_TRUE(pump_until([&] { return rec.count(shell::TrayEventKind::Enter) > 0; }));
  const shell::TrayEvent* enter = nullptr;
  for (const auto& e : rec.events)
    if (e.kind == shell::TrayEventKind::Enter)
      enter = &e;
  ASSERT_NE(enter, nullptr);
  EXPECT_EQ(enter->rect,
            (shell::TrayRect{static_cast<double>(g->x), static_cast<double>(g->y),
                             static_cast<double>(g->width), static_cast<double>(g->height)}));
  ASSERT_TRUE(enter->monitor.has_value());
  EXPECT_EQ(enter->monitor->width, 1280);

  // Resting on the icon shows its tooltip, nudging the pointer now and then (which
  // starts the tooltip's timer again) until `done` holds or `limit` passes.
  const std::string x = std::to_string(g->x + g->width / 2);
  const std::string y = std::to_string(g->y + g->height / 2);
  auto rest_on_icon_until = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int step = 0; std::chrono::steady_clock::now() < deadline; ++step) {
      if (step % 40 == 0)
        xdotool({"mousemove", std::to_string(g->x + g->width / 2 + step / 40 % 2), y});
      if (pump_until(done, 25ms))
        return true;
    }
    return false;
  };
  const auto tooltip = [] { return testsupport::tooltip_shown(display()); };
  ASSERT_TRUE(rest_on_icon_until(tooltip, 15s)) << "no tooltip on the icon";

  rec.events.clear();
  xdotool({"click", "1"});
  ASSERT_TRUE(pump_until([&] {
    for (const auto& e : rec.events)
      if (e.kind == shell::TrayEventKind::Click && e.state == shell::ButtonState::Up)
        return true;
    return false;
  }));
  const auto& up = rec.events.back();
  EXPECT_EQ(up.button, shell::MouseButton::Left);
  EXPECT_TRUE(rec.menu.empty()) << "a left click opens no menu";

  // A right click opens the menu, its entries as listed, with no tooltip over it
  // whatever turns the tooltip on meanwhile (the app does when the popover under
  // the icon hides); the keyboard picks its first and last items.
  xdotool({"click", "3"});
  ASSERT_TRUE(pump_until([] { return testsupport::menu_shown(display()); }));
  EXPECT_EQ(open_menu_entries(),
            (std::vector<std::string>{"Open dashboard", "Settings", "---", "Quit Brimcast"}));
  EXPECT_TRUE(pump_until([&] { return !tooltip(); })) << "the tooltip stayed over the menu";
  EXPECT_TRUE((*tray)->set_tooltip_enabled(false));
  EXPECT_TRUE((*tray)->set_tooltip_enabled(true));
  EXPECT_FALSE(icon_asks_for_tooltip()) << "a tooltip may show over the open menu";
  xdotool({"key", "Down", "Return"});
  ASSERT_TRUE(pump_until([&] { return rec.menu.size() == 1; }));
  EXPECT_EQ(rec.menu[0], "tray-open-dashboard");
  // Closed, the menu gives the icon its tooltip back.
  EXPECT_TRUE(pump_until(icon_asks_for_tooltip));
  EXPECT_TRUE(rest_on_icon_until(tooltip, 15s)) << "no tooltip after the menu closed";
  xdotool({"mousemove", x, y, "click", "3"});
  ASSERT_TRUE(pump_until([] { return testsupport::menu_shown(display()); }));
  xdotool({"key", "Up", "Return"});
  ASSERT_TRUE(pump_until([&] { return rec.menu.size() == 2; }));
  EXPECT_EQ(rec.menu[1], "tray-quit");

  xdotool({"mousemove", "10", "900"});
  EXPECT_TRUE(pump_until([&] { return rec.count(shell::TrayEventKind::Leave) > 0; }));
}

TEST(XEmbedTray, DocksAgainWhenTheHostRestarts) {
  auto app = make_app();
  ASSERT_TRUE(app);
  Recorded rec;
  auto tray = app->create_tray(options(rec));
  ASSERT_TRUE(tray.has_value()) << tray.error();
  pump_for(300ms);
  EXPECT_EQ((*tray)->docking(), shell::TrayDocking::NoHost) << "no host yet";

  {
    testsupport::TrayHost first(display());
    ASSERT_TRUE(pump_until([&] { return (*tray)->docked(); })) << "a late host is used";
    first.kill();
    ASSERT_TRUE(pump_until([&] { return !(*tray)->docked(); })) << "the dead host is noticed";
  }
  EXPECT_FALSE(icon_geometry().has_value()) << "the icon does not linger on the root window";

  testsupport::TrayHost second(display());
  ASSERT_TRUE(pump_until([&] { return (*tray)->docked(); })) << "docked in the new host";
  // What the app hears: each host asked, then docked in; the first one lost.
  using shell::TrayDocking;
  EXPECT_EQ(rec.docking, (std::vector<TrayDocking>{TrayDocking::Pending, TrayDocking::Docked,
                                                   TrayDocking::NoHost, TrayDocking::Pending,
                                                   TrayDocking::Docked}));
  std::optional<testsupport::ScreenRect> g;
  ASSERT_TRUE(pump_until([&] { return (g = icon_geometry()).has_value(); }));
  xdotool({"mousemove", std::to_string(g->x + 2), std::to_string(g->y + 2)});
  EXPECT_TRUE(pump_until([&] { return rec.count(shell::TrayEventKind::Enter) > 0; }));
  EXPECT_TRUE((*tray)->set_tooltip("Brimcast \u2014 tracking paused"));
}

}  // namespace
