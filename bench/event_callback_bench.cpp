// The listener's event callback under sustained input: the permission check, the
// conversion and the push under the buffer mutex, with no consumer holding the lock.
// Reported as ns per event, for a pointer stream and a key stream.
#include <benchmark/benchmark.h>

#include <chrono>

#include "capture/capture_handle.h"
#include "util/clock.h"

namespace {

// One millisecond per event, moved by the loop (1 kHz input).
class StepClock final : public util::Clock {
 public:
  int64_t now_utc() const override { return 0; }
  std::chrono::nanoseconds monotonic() const override { return std::chrono::nanoseconds(ns_); }
  int32_t local_offset_minutes(int64_t) const override { return 0; }
  void step() { ns_ += 1'000'000; }

 private:
  int64_t ns_ = 0;
};

void BM_EventCallbackPointer(benchmark::State& state) {
  StepClock clock;
  capture::CaptureHandle h = capture::CaptureHandle::create(clock);
  h.allowed->store(true);
  double x = 0;
  for (auto _ : state) {
    tapline::ListenerEvent ev;
    ev.kind = tapline::PointerMoved{x, x * 0.5};
    capture::on_listener_event(*h.allowed, *h.buffer, std::move(ev));
    clock.step();
    x += 1;
  }
  state.counters["held"] = static_cast<double>(h.buffer->events.size());
}
BENCHMARK(BM_EventCallbackPointer);

void BM_EventCallbackKeyWithText(benchmark::State& state) {
  StepClock clock;
  capture::CaptureHandle h = capture::CaptureHandle::create(clock);
  h.allowed->store(true);
  bool down = true;
  for (auto _ : state) {
    tapline::ListenerEvent ev;
    if (down) {
      ev.kind = tapline::KeyPressed{tapline::key_from_code(38)};
      ev.key_text = tapline::KeyText{std::string("a"), {u'a'}, false};
    } else {
      ev.kind = tapline::KeyReleased{tapline::key_from_code(38)};
    }
    ev.portable_code_a = 38;
    capture::on_listener_event(*h.allowed, *h.buffer, std::move(ev));
    clock.step();
    down = !down;
  }
}
BENCHMARK(BM_EventCallbackKeyWithText);

void BM_EventCallbackDroppedWhileNotAllowed(benchmark::State& state) {
  StepClock clock;
  capture::CaptureHandle h = capture::CaptureHandle::create(clock);
  for (auto _ : state) {
    tapline::ListenerEvent ev;
    ev.kind = tapline::PointerMoved{1, 2};
    capture::on_listener_event(*h.allowed, *h.buffer, std::move(ev));
  }
}
BENCHMARK(BM_EventCallbackDroppedWhileNotAllowed);

}  // namespace
