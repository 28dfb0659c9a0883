// What bench/idle_cost.py and bench/interaction_cost.py need of the desktop around
// the app on the gtk back end: where the tray icon is, when a window of a size is
// mapped and when its picture shows the page, a window manager's close request, and
// what a window repaints. DISPLAY names the server.
//
//   brimcast_desktop_probe icon          the docked tray icon as "X Y W H"
//   brimcast_desktop_probe paint W H     prints "ready", then waits for a mapped
//                                        toplevel of W x H and for its first picture
//                                        with the page in it; prints "mapped NS" and
//                                        "painted NS" (CLOCK_MONOTONIC nanoseconds), then
//                                        "settled NS": when its picture last changed
//                                        before it held still for half a second
//   brimcast_desktop_probe close W H     asks each mapped toplevel of W x H to close
//                                        (WM_DELETE_WINDOW) and waits until none is
//   brimcast_desktop_probe gone W H      waits until no toplevel of W x H is mapped
//   brimcast_desktop_probe digest W H    a digest of the picture of the mapped toplevel
//                                        of W x H, in hex: it changes with what shows
//   brimcast_desktop_probe window W H    the id of the mapped toplevel of W x H (the
//                                        client window in a window manager's frame)
//   brimcast_desktop_probe damage W H MS prints "ready", then counts for MS ms the
//                                        rectangles the mapped toplevel of W x H is
//                                        drawn in (X DAMAGE); prints "rects N area A"
//                                        (A: their pixels summed)
//
// Each waits at most 60 s and exits with 1 when that passes.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/tray_host.h"

// Xlib's macros clash with other headers: include it last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(60);

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

template <typename F>
bool wait_until(F done, std::chrono::milliseconds step) {
  const auto deadline = Clock::now() + kLimit;
  while (!done()) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// A web page's picture has text and shading: many colours. Before the page is
// painted the window shows one flat background.
constexpr int kPaintedColours = 24;

int colours_in(const std::string& display, unsigned long window, int width, int height) {
  int colours = 0;
  testsupport::with_display(display, [&](Display* d) {
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
      return;
    std::set<unsigned long> seen;
    for (int y = 0; y < height && static_cast<int>(seen.size()) < kPaintedColours; y += 4) {
      for (int x = 0; x < width; x += 4)
        seen.insert(XGetPixel(image, x, y));
    }
    colours = static_cast<int>(seen.size());
    XDestroyImage(image);
  });
  return colours;
}

// FNV-1a over every pixel: two pictures that differ anywhere differ here too.
std::optional<unsigned long long> digest_of(const std::string& display, unsigned long window,
                                            int width, int height) {
  std::optional<unsigned long long> digest;
  testsupport::with_display(display, [&](Display* d) {
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
      return;
    unsigned long long h = 1469598103934665603ULL;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        h = (h ^ XGetPixel(image, x, y)) * 1099511628211ULL;
      }
    }
    digest = h;
    XDestroyImage(image);
  });
  return digest;
}

// The rectangles `window` is drawn in over `span`, and their pixels summed; none
// without the DAMAGE extension.
std::optional<std::pair<long long, long long>> damage_of(const std::string& display,
                                                         unsigned long window,
                                                         std::chrono::milliseconds span) {
  std::optional<std::pair<long long, long long>> counted;
  testsupport::with_display(display, [&](Display* d) {
    int event_base = 0;
    int error_base = 0;
    if (!XDamageQueryExtension(d, &event_base, &error_base))
      return;
    const Damage damage = XDamageCreate(d, window, XDamageReportRawRectangles);
    XSync(d, False);
    std::printf("ready\n");
    std::fflush(stdout);
    long long rects = 0;
    long long area = 0;
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == event_base + XDamageNotify) {
          const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&e);
          ++rects;
          area += static_cast<long long>(notify->area.width) * notify->area.height;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XDamageDestroy(d, damage);
    counted = std::make_pair(rects, area);
  });
  return counted;
}

int usage(const char* self) {
  std::fprintf(
      stderr,
      "usage: %s icon | paint W H | close W H | gone W H | digest W H | window W H | damage W H "
      "MS\n",
      self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("DISPLAY");
  if (!env || !*env) {
    std::fprintf(stderr, "DISPLAY is not set\n");
    return 2;
  }
  const std::string display = env;
  if (argc == 2 && std::strcmp(argv[1], "icon") == 0) {
    std::optional<testsupport::ScreenRect> icon;
    if (!wait_until([&] { return (icon = testsupport::embedded_icon(display)).has_value(); },
                    std::chrono::milliseconds(100)))
      return 1;
    std::printf("%d %d %d %d\n", icon->x, icon->y, icon->width, icon->height);
    return 0;
  }
  if (argc != 4 && !(argc == 5 && std::strcmp(argv[1], "damage") == 0))
    return usage(argv[0]);
  const std::string verb = argv[1];
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  if (width <= 0 || height <= 0)
    return usage(argv[0]);
  auto mapped = [&] { return testsupport::toplevels_of_size(display, width, height); };

  if (verb == "paint") {
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<testsupport::ScreenRect> found;
    if (!wait_until([&] { return !(found = mapped()).empty(); }, std::chrono::milliseconds(2)))
      return 1;
    std::printf("mapped %lld\n", monotonic_ns());
    std::fflush(stdout);
    const unsigned long window = found.front().window;
    if (!wait_until([&] { return colours_in(display, window, width, height) >= kPaintedColours; },
                    std::chrono::milliseconds(2)))
      return 1;
    const long long painted = monotonic_ns();
    std::printf("painted %lld\n", painted);
    std::fflush(stdout);
    // A page that draws part of itself a frame later shows it first incomplete.
    auto last = digest_of(display, window, width, height);
    long long changed = painted;
    constexpr long long kStill = 500'000'000;
    while (monotonic_ns() - changed < kStill) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      auto now = digest_of(display, window, width, height);
      if (now != last) {
        last = now;
        changed = monotonic_ns();
      }
    }
    std::printf("settled %lld\n", changed);
    return 0;
  }
  if (verb == "close") {
    for (const auto& w : mapped())
      testsupport::request_close(display, w.window);
    return wait_until([&] { return mapped().empty(); }, std::chrono::milliseconds(20)) ? 0 : 1;
  }
  if (verb == "digest") {
    std::vector<testsupport::ScreenRect> found;
    if (!wait_until([&] { return !(found = mapped()).empty(); }, std::chrono::milliseconds(20)))
      return 1;
    const auto digest = digest_of(display, found.front().window, width, height);
    if (!digest)
      return 1;
    std::printf("%016llx\n", *digest);
    return 0;
  }
  if (verb == "window") {
    std::vector<testsupport::ScreenRect> found;
    if (!wait_until([&] { return !(found = mapped()).empty(); }, std::chrono::milliseconds(20)))
      return 1;
    std::printf("%lu\n", found.front().window);
    return 0;
  }
  if (verb == "damage") {
    std::vector<testsupport::ScreenRect> found;
    if (!wait_until([&] { return !(found = mapped()).empty(); }, std::chrono::milliseconds(20)))
      return 1;
    const auto counted =
        damage_of(display, found.front().window, std::chrono::milliseconds(std::atol(argv[4])));
    if (!counted)
      return 1;
    std::printf("rects %lld area %lld\n", counted->first, counted->second);
    return 0;
  }
  if (verb == "gone")
    return wait_until([&] { return mapped().empty(); }, std::chrono::milliseconds(20)) ? 0 : 1;
  return usage(argv[0]);
}
