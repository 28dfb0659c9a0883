// EventBuffer::push under a sustained 1 kHz pointer stream with the buffer full
// (120 s retention, ~120k events held), against a bare std::vector::push_back of the
// same record as the floor. Target: push within 3x the bare append.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "capture/capture_event.h"
#include "capture/event_buffer.h"
#include "util/clock.h"

namespace {

// A clock the loop moves by hand: one millisecond per event.
class StepClock final : public util::Clock {
 public:
  int64_t now_utc() const override { return 0; }
  std::chrono::nanoseconds monotonic() const override { return std::chrono::nanoseconds(ns_); }
  int32_t local_offset_minutes(int64_t) const override { return 0; }
  void step(int64_t ns) { ns_ += ns; }

 private:
  int64_t ns_ = 0;
};

capture::CaptureEvent pointer_move(double x) {
  capture::CaptureEvent e;
  e.kind = capture::CaptureEventKind::MouseMove;
  e.x = x;
  e.y = x * 0.5;
  return e;
}

constexpr int64_t kOneMs = 1'000'000;

void BM_EventBufferPush1kHz(benchmark::State& state) {
  StepClock clock;
  capture::EventBuffer buf(clock);
  // Fill two minutes first so every measured push also expires one event.
  for (int i = 0; i < 120'000; ++i) {
    buf.push(pointer_move(i));
    clock.step(kOneMs);
  }
  double x = 0;
  for (auto _ : state) {
    buf.push(pointer_move(x));
    clock.step(kOneMs);
    x += 1;
  }
  benchmark::DoNotOptimize(buf.size());
  state.counters["held"] = static_cast<double>(buf.size());
}
BENCHMARK(BM_EventBufferPush1kHz);

void BM_VectorPushBackFloor(benchmark::State& state) {
  // Room for two minutes at 1 kHz, reused: after the first round the memory is
  // touched, so what is measured is the append itself.
  std::vector<capture::CaptureEvent> v;
  v.reserve(1 << 17);
  double x = 0;
  uint64_t t = 0;
  for (auto _ : state) {
    capture::CaptureEvent e = pointer_move(x);
    e.t_us = t;
    v.push_back(e);
    benchmark::DoNotOptimize(v.data());
    // Start over before the reserved room runs out; clear() of a trivial type is O(1).
    if (v.size() == v.capacity()) {
      v.clear();
    }
    x += 1;
    t += 1000;
  }
}
BENCHMARK(BM_VectorPushBackFloor);

}  // namespace
