// Moves the pointer of an X server through XTest at a steady rate for a while:
// the synthetic input of the idle-cost measurement.
//   brimcast_pointer_injector RATE_HZ SECONDS   (DISPLAY names the server)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s RATE_HZ SECONDS\n", argv[0]);
    return 2;
  }
  const double rate = std::atof(argv[1]);
  const double seconds = std::atof(argv[2]);
  if (rate <= 0 || seconds <= 0) {
    std::fprintf(stderr, "rate and seconds must be positive\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  const auto step =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  auto next = Clock::now();
  long moves = 0;
  while (next < end) {
    // A slow circle-ish walk inside the screen, so every move is a real motion.
    const int x = 200 + static_cast<int>(moves % 400);
    const int y = 200 + static_cast<int>((moves / 400) % 2 == 0 ? moves % 400 : 400 - moves % 400);
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XFlush(display);
    ++moves;
    next += step;
    std::this_thread::sleep_until(next);
  }
  XCloseDisplay(display);
  std::printf("%ld\n", moves);
  return 0;
}
