// The floor of what listening to an X server's input stream costs: a bare client
// that enables the same RECORD context as the app's listener (device events from
// key press to pointer motion, of all clients, over a data connection of its own)
// and only counts what arrives. bench/idle_cost.py runs it beside the app on one
// display and one injected stream, so the app's capture cost reads as a ratio to it.
//   brimcast_record_floor SECONDS   (DISPLAY names the server)
// Prints the number of events it counted, once SECONDS have passed.
#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<long> counted{0};

void count(XPointer, XRecordInterceptData* data) {
  if (data->category == XRecordFromServer)
    counted.fetch_add(1, std::memory_order_relaxed);
  XRecordFreeData(data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::atof(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: %s SECONDS\n", argv[0]);
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  // The listener does the same: the control connection is used from a second thread.
  XInitThreads();
  Display* control = XOpenDisplay(nullptr);
  Display* data = XOpenDisplay(nullptr);
  if (!control || !data) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int major = 0;
  int minor = 0;
  if (!XRecordQueryVersion(control, &major, &minor)) {
    std::fprintf(stderr, "the display offers no RECORD extension\n");
    return 1;
  }
  XRecordRange* range = XRecordAllocRange();
  range->device_events.first = KeyPress;
  range->device_events.last = MotionNotify;
  XRecordClientSpec clients = XRecordAllClients;
  XRecordContext context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
  XFree(range);
  XSync(control, False);
  if (!context) {
    std::fprintf(stderr, "cannot create the record context\n");
    return 1;
  }
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    XRecordDisableContext(control, context);
    XFlush(control);
  });
  XRecordEnableContext(data, context, count, nullptr);
  stopper.join();
  XRecordFreeContext(control, context);
  XCloseDisplay(data);
  XCloseDisplay(control);
  std::printf("%ld\n", counted.load());
  return 0;
}
