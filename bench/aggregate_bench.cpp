// compute_features on a heavy minute: 60,000 pointer moves (1 kHz) with 600 key
// events interleaved and a click every second. Target: under 5 ms per minute.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "capture/aggregate.h"
#include "capture/capture_event.h"

namespace {

std::vector<capture::CaptureEvent> heavy_minute() {
  using capture::CaptureEvent;
  using capture::CaptureEventKind;
  std::vector<CaptureEvent> out;
  out.reserve(61'000);
  for (int i = 0; i < 60'000; ++i) {
    const uint64_t t = static_cast<uint64_t>(i) * 1000;
    CaptureEvent m;
    m.kind = CaptureEventKind::MouseMove;
    m.x = 500 + 300 * std::sin(i / 200.0);
    m.y = 400 + 200 * std::cos(i / 130.0);
    m.t_us = t;
    out.push_back(m);
    if (i % 100 == 0) {  // 600 key events: 300 presses and 300 releases
      CaptureEvent k;
      k.kind = (i / 100) % 2 == 0 ? CaptureEventKind::KeyDown : CaptureEventKind::KeyUp;
      k.is_backspace = (i / 100) % 20 == 0;
      k.t_us = t;
      out.push_back(k);
    }
    if (i % 1000 == 500) {
      CaptureEvent c;
      c.kind = CaptureEventKind::MouseDown;
      c.x = m.x;
      c.y = m.y;
      c.t_us = t;
      out.push_back(c);
    }
  }
  return out;
}

void BM_ComputeFeaturesHeavyMinute(benchmark::State& state) {
  const std::vector<capture::CaptureEvent> minute = heavy_minute();
  for (auto _ : state) {
    capture::aggregate::MinuteFeatures f = capture::aggregate::compute_features(minute);
    benchmark::DoNotOptimize(f);
  }
  state.counters["events"] = static_cast<double>(minute.size());
}
BENCHMARK(BM_ComputeFeaturesHeavyMinute)->Unit(benchmark::kMillisecond);

}  // namespace
