#include "capture/aggregate.h"

#include <algorithm>
#include <cmath>

namespace capture::aggregate {

namespace {

// a - b, or 0 when b is later: unsigned times never underflow.
uint64_t gap(uint64_t later, uint64_t earlier) {
  return later > earlier ? later - earlier : 0;
}

void sort_if_needed(std::vector<uint64_t>& times) {
  if (!std::is_sorted(times.begin(), times.end())) {
    std::sort(times.begin(), times.end());
  }
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  if (n % 2 == 1) {
    return v[n / 2];
  }
  return (v[n / 2 - 1] + v[n / 2]) * 0.5;
}

std::optional<double> cv_of(const std::vector<double>& v) {
  if (v.size() < 2) {
    return std::nullopt;
  }
  double sum = 0;
  for (double x : v) {
    sum += x;
  }
  const double n = static_cast<double>(v.size());
  const double mean = sum / n;
  if (mean <= 0) {
    return std::nullopt;
  }
  double sq = 0;
  for (double x : v) {
    sq += (x - mean) * (x - mean);
  }
  return std::sqrt(sq / n) / mean;
}

bool sorted_by_time(std::span<const CaptureEvent> events) {
  return std::is_sorted(
      events.begin(), events.end(),
      [](const CaptureEvent& a, const CaptureEvent& b) { return a.t_us < b.t_us; });
}

struct Vec {
  double x = 0;
  double y = 0;
  uint64_t t = 0;
};

// One differentiation step fed one sample at a time: the change from the previous
// sample per second, stamped with the later time. A pair whose time does not
// increase gives nothing (and the later sample becomes the previous one).
class Differentiator {
 public:
  std::optional<Vec> feed(const Vec& s) {
    std::optional<Vec> out;
    if (have_prev_ && s.t > prev_.t) {
      const double dt = static_cast<double>(s.t - prev_.t) / 1'000'000.0;
      out = Vec{(s.x - prev_.x) / dt, (s.y - prev_.y) / dt, s.t};
    }
    prev_ = s;
    have_prev_ = true;
    return out;
  }

 private:
  Vec prev_;
  bool have_prev_ = false;
};

// Counts the direction changes of more than 30 degrees along a path of points.
class TurnCounter {
 public:
  void feed(double x, double y) {
    if (have_point_) {
      const double dx = x - px_;
      const double dy = y - py_;
      const double len2 = dx * dx + dy * dy;
      if (len2 > 0) {
        const double len = std::sqrt(len2);
        const double ux = dx / len;
        const double uy = dy / len;
        if (have_dir_ && is_turn(ux * dir_x_ + uy * dir_y_)) {
          ++turns_;
        }
        dir_x_ = ux;
        dir_y_ = uy;
        have_dir_ = true;
      }
    }
    px_ = x;
    py_ = y;
    have_point_ = true;
  }
  int turns() const { return turns_; }

 private:
  static bool is_turn(double dot) {
    dot = std::clamp(dot, -1.0, 1.0);
    // acos is decreasing, so the angle exceeds 30 degrees exactly when the dot product
    // is below cos(30 degrees); take the arccosine itself only close to the bound.
    static const double kCosTurn = std::cos(kTurnAngleRad);
    if (std::abs(dot - kCosTurn) > 1e-9) {
      return dot < kCosTurn;
    }
    return std::acos(dot) > kTurnAngleRad;
  }

  double px_ = 0;
  double py_ = 0;
  double dir_x_ = 0;
  double dir_y_ = 0;
  bool have_point_ = false;
  bool have_dir_ = false;
  int turns_ = 0;
};

}  // namespace

std::vector<double> iki_intervals(std::span<const CaptureEvent> events) {
  std::vector<uint64_t> times;
  for (const CaptureEvent& e : events) {
    if (e.kind == CaptureEventKind::KeyDown) {
      times.push_back(e.t_us);
    }
  }
  std::vector<double> out;
  if (times.size() < 2) {
    return out;
  }
  sort_if_needed(times);
  out.reserve(times.size() - 1);
  // Within a run every consecutive distance is an interval; a distance of more than
  // 2 s starts a new run and is not one. So a run of one time adds nothing.
  for (std::size_t i = 1; i < times.size(); ++i) {
    const uint64_t d = gap(times[i], times[i - 1]);
    if (d > kRunBreakUs) {
      continue;
    }
    out.push_back(static_cast<double>(d));
  }
  return out;
}

std::optional<double> median_iki(std::span<const CaptureEvent> events) {
  std::vector<double> iv = iki_intervals(events);
  if (iv.empty()) {
    return std::nullopt;
  }
  return median_of(std::move(iv));
}

std::optional<double> cv_iki(std::span<const CaptureEvent> events) {
  return cv_of(iki_intervals(events));
}

double backspace_rate(std::span<const CaptureEvent> events) {
  std::size_t downs = 0;
  std::size_t backspaces = 0;
  for (const CaptureEvent& e : events) {
    if (e.kind == CaptureEventKind::KeyDown) {
      ++downs;
      if (e.is_backspace) {
        ++backspaces;
      }
    }
  }
  if (downs == 0) {
    return 0.0;
  }
  return static_cast<double>(backspaces) / static_cast<double>(downs);
}

std::optional<double> log_jerk(std::span<const CaptureEvent> events) {
  // Streams the moves through smoothing and three differentiations, so a minute of
  // 1 kHz pointer input needs no temporary lists. Fewer than four points, two
  // velocities or two accelerations leave no jerk, which gives absent below.
  Differentiator to_velocity;
  Differentiator to_acceleration;
  std::optional<Vec> prev_acc;
  double sum = 0;
  std::size_t count = 0;
  const auto on_smoothed = [&](const Vec& p) {
    const std::optional<Vec> v = to_velocity.feed(p);
    if (!v) {
      return;
    }
    const std::optional<Vec> a = to_acceleration.feed(*v);
    if (!a) {
      return;
    }
    if (prev_acc && a->t > prev_acc->t && a->t - prev_acc->t <= kJerkWindowUs) {
      const double dt = static_cast<double>(a->t - prev_acc->t) / 1'000'000.0;
      const double jx = (a->x - prev_acc->x) / dt;
      const double jy = (a->y - prev_acc->y) / dt;
      sum += std::sqrt(jx * jx + jy * jy);
      ++count;
    }
    prev_acc = a;
  };
  // Three-point moving average over the raw points (never over smoothed ones); the
  // first and last points stay as they are.
  Vec raw[3];
  std::size_t seen = 0;
  for (const CaptureEvent& e : events) {
    if (e.kind != CaptureEventKind::MouseMove) {
      continue;
    }
    raw[0] = raw[1];
    raw[1] = raw[2];
    raw[2] = Vec{e.x, e.y, e.t_us};
    ++seen;
    if (seen == 1) {
      on_smoothed(raw[2]);  // the first point
    } else if (seen >= 3) {
      on_smoothed(Vec{(raw[0].x + raw[1].x + raw[2].x) / 3.0,
                      (raw[0].y + raw[1].y + raw[2].y) / 3.0, raw[1].t});
    }
  }
  if (seen >= 2) {
    on_smoothed(raw[2]);  // the last point
  }
  if (seen < 4 || count == 0) {
    return std::nullopt;
  }
  const double mean = sum / static_cast<double>(count);
  if (mean <= 0) {
    return std::nullopt;
  }
  return std::log10(mean);
}

std::optional<double> dc_per_click(std::span<const CaptureEvent> events) {
  std::vector<uint64_t> clicks;
  for (const CaptureEvent& e : events) {
    if (e.kind == CaptureEventKind::MouseDown) {
      clicks.push_back(e.t_us);
    }
  }
  if (clicks.size() < 2) {
    return std::nullopt;
  }
  // In time order (buffer order) the moves of a segment lie in one contiguous range
  // that binary search finds; otherwise every segment scans all events.
  const bool sorted = sorted_by_time(events);
  const auto after = [](const CaptureEvent& e, uint64_t t) { return e.t_us <= t; };
  double total = 0;
  std::size_t counted = 0;
  for (std::size_t c = 1; c < clicks.size(); ++c) {
    const uint64_t t0 = clicks[c - 1];
    const uint64_t t1 = clicks[c];
    std::span<const CaptureEvent> range = events;
    if (sorted) {
      const auto lo = std::lower_bound(events.begin(), events.end(), t0, after);
      const auto hi = std::lower_bound(lo, events.end(), t1, after);
      range = events.subspan(static_cast<std::size_t>(lo - events.begin()),
                             static_cast<std::size_t>(hi - lo));
    }
    TurnCounter counter;
    std::size_t points = 0;
    for (const CaptureEvent& e : range) {
      if (e.kind == CaptureEventKind::MouseMove && t0 < e.t_us && e.t_us <= t1) {
        counter.feed(e.x, e.y);
        ++points;
      }
    }
    if (points < 3) {
      continue;
    }
    total += counter.turns();
    ++counted;
  }
  if (counted == 0) {
    return std::nullopt;
  }
  return total / static_cast<double>(counted);
}

double idle_ratio(std::span<const CaptureEvent> events) {
  if (events.empty()) {
    return 0.0;
  }
  uint64_t idle = 0;
  uint64_t span = 0;
  const auto add_gaps = [&](auto first, auto last, auto time_of) {
    span = time_of(*(last - 1)) - time_of(*first);
    for (auto it = first + 1; it != last; ++it) {
      const uint64_t d = time_of(*it) - time_of(*(it - 1));
      if (d > kIdleGapUs) {
        idle += d;
      }
    }
  };
  if (sorted_by_time(events)) {
    add_gaps(events.begin(), events.end(), [](const CaptureEvent& e) { return e.t_us; });
  } else {
    std::vector<uint64_t> times;
    times.reserve(events.size());
    for (const CaptureEvent& e : events) {
      times.push_back(e.t_us);
    }
    std::sort(times.begin(), times.end());
    add_gaps(times.begin(), times.end(), [](uint64_t t) { return t; });
  }
  if (span == 0) {
    return 0.0;
  }
  return std::min(1.0, static_cast<double>(idle) / static_cast<double>(span));
}

MinuteFeatures compute_features(std::span<const CaptureEvent> events) {
  int key_downs = 0;
  int pointer_events = 0;
  for (const CaptureEvent& e : events) {
    if (e.kind == CaptureEventKind::KeyDown) {
      ++key_downs;
    } else if (is_pointer_event(e.kind)) {
      ++pointer_events;
    }
  }
  MinuteFeatures f;
  if (key_downs < kMinKeyDowns && pointer_events < kMinPointerEvents) {
    return f;
  }
  f.active = true;
  f.backspace_rate = backspace_rate(events);
  const std::vector<double> iv = iki_intervals(events);
  if (!iv.empty()) {
    f.median_iki = median_of(iv);
  }
  f.cv_iki = cv_of(iv);
  f.log_jerk = log_jerk(events);
  f.dc_per_click = dc_per_click(events);
  f.idle_ratio = idle_ratio(events);
  return f;
}

}  // namespace capture::aggregate
