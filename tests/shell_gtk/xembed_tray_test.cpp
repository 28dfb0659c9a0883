// The gtk back end's tray icon docked in a real tray host, Debian's `trayer`, on
// the private Xvfb of this program, with the pointer moved and clicked through
// xdotool: what the icon reports, and docking again after the host restarts.
#include <gtk/gtk.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/backends.h"
#include "shell/launcher.h"
// Xlib's macros clash with other headers: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A tray host for one test: started at once, killed and reaped on destruction.
class Trayer {
 public:
  Trayer() {
    std::vector<std::string> args{"trayer",  "--edge",        "top",  "--align",
                                  "right",   "--height",      "24",   "--widthtype",
                                  "request", "--SetDockType", "false"};
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "trayer", nullptr, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
  }
  ~Trayer() { kill(); }
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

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

// The window carrying _XEMBED_INFO (our icon's plug) and its rectangle on screen.
struct Geometry {
  Window window = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

std::optional<Geometry> find_embedded(Display* d, Window w, Atom info) {
  int count = 0;
  Atom* props = XListProperties(d, w, &count);
  bool has = false;
  for (int i = 0; i < count; ++i)
    has |= props[i] == info;
  if (props)
    XFree(props);
  if (has) {
    XWindowAttributes attrs;
    XGetWindowAttributes(d, w, &attrs);
    Window child;
    Geometry g;
    g.window = w;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child);
    g.width = static_cast<unsigned>(attrs.width);
    g.height = static_cast<unsigned>(attrs.height);
    if (attrs.map_state == IsViewable)
      return g;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n))
    return std::nullopt;
  std::optional<Geometry> found;
  for (unsigned i = 0; i < n && !found; ++i)
    found = find_embedded(d, children[i], info);
  if (children)
    XFree(children);
  return found;
}

std::optional<Geometry> icon_geometry() {
  Display* d = XOpenDisplay(nullptr);
  if (!d)
    return std::nullopt;
  auto g = find_embedded(d, DefaultRootWindow(d), XInternAtom(d, "_XEMBED_INFO", False));
  XCloseDisplay(d);
  return g;
}

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  EXPECT_TRUE(shell::run_program(args).succeeded()) << args.at(1);
}

struct Recorded {
  std::vector<shell::TrayEvent> events;
  std::vector<std::string> menu;
  int count(shell::TrayEventKind kind) const {
    int n = 0;
    for (const auto& e : events)
      n += e.kind == kind;
    return n;
  }
};

shell::TrayOptions options(Recorded& rec) {
  shell::TrayOptions o;
  o.id = "brimcast-tray";
  o.tooltip = "Brimcast \u2014 tracking active";
  o.menu = {{"tray-open-dashboard", "Open dashboard", false, true},
            {"tray-settings", "Settings", false, true},
            {"", "", true, true},
            {"tray-quit", "Quit Brimcast", false, true}};
  o.menu_on_left_click = false;
  o.on_event = [&rec](const shell::TrayEvent& e) { rec.events.push_back(e); };
  o.on_menu = [&rec](const std::string& id) { rec.menu.push_back(id); };
  return o;
}

std::unique_ptr<shell::App> make_app() {
  shell::ShellConfig config;
  config.identifier = "com.brimcast.tray-test";
  auto made = shell::make_gtk_app(config);
  EXPECT_TRUE(made.has_value()) << made.error();
  return made ? std::move(*made) : nullptr;
}

TEST(XEmbedTray, DocksAndReportsItsGeometryClicksAndMenu) {
  Trayer host;
  ASSERT_TRUE(host.started());
  auto app = make_app();
  ASSERT_TRUE(app);
  Recorded rec;
  // The host may not own the selection yet: the icon then docks on its MANAGER.
  auto tray = app->create_tray(options(rec));
  ASSERT_TRUE(tray.has_value()) << tray.error();
  ASSERT_TRUE(pump_until([&] { return (*tray)->docked(); })) << "never docked";
  std::optional<Geometry> g;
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

  // A right click opens the menu; the keyboard picks its first and last items.
  xdotool({"click", "3"});
  pump_for(500ms);
  xdotool({"key", "Down", "Return"});
  ASSERT_TRUE(pump_until([&] { return rec.menu.size() == 1; }));
  EXPECT_EQ(rec.menu[0], "tray-open-dashboard");
  xdotool({"mousemove", std::to_string(g->x + g->width / 2), std::to_string(g->y + g->height / 2),
           "click", "3"});
  pump_for(500ms);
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
  EXPECT_FALSE((*tray)->docked()) << "no host yet";

  {
    Trayer first;
    ASSERT_TRUE(pump_until([&] { return (*tray)->docked(); })) << "a late host is used";
    first.kill();
    ASSERT_TRUE(pump_until([&] { return !(*tray)->docked(); })) << "the dead host is noticed";
  }
  EXPECT_FALSE(icon_geometry().has_value()) << "the icon does not linger on the root window";

  Trayer second;
  ASSERT_TRUE(pump_until([&] { return (*tray)->docked(); })) << "docked in the new host";
  std::optional<Geometry> g;
  ASSERT_TRUE(pump_until([&] { return (g = icon_geometry()).has_value(); }));
  xdotool({"mousemove", std::to_string(g->x + 2), std::to_string(g->y + 2)});
  EXPECT_TRUE(pump_until([&] { return rec.count(shell::TrayEventKind::Enter) > 0; }));
  EXPECT_TRUE((*tray)->set_tooltip("Brimcast \u2014 tracking paused"));
}

}  // namespace
