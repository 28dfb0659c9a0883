#include "capture/aggregate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace capture::aggregate {
namespace {

CaptureEvent key_down(uint64_t t, bool backspace = false) {
  CaptureEvent e;
  e.kind = CaptureEventKind::KeyDown;
  e.is_backspace = backspace;
  e.t_us = t;
  return e;
}

CaptureEvent of_kind(CaptureEventKind k, uint64_t t) {
  CaptureEvent e;
  e.kind = k;
  e.t_us = t;
  return e;
}

CaptureEvent move(double x, double y, uint64_t t) {
  CaptureEvent e;
  e.kind = CaptureEventKind::MouseMove;
  e.x = x;
  e.y = y;
  e.t_us = t;
  return e;
}

using Events = std::vector<CaptureEvent>;

CaptureEvent click(uint64_t t) {
  return of_kind(CaptureEventKind::MouseDown, t);
}

std::vector<CaptureEvent> key_downs_at(std::initializer_list<uint64_t> times) {
  std::vector<CaptureEvent> out;
  for (uint64_t t : times) {
    out.push_back(key_down(t));
  }
  return out;
}

TEST(ActivityGate, CountsKeyDownsAndPointerEvents) {
  struct Case {
    const char* name;
    int key_downs;
    int key_ups;
    int moves;
    int other_pointer;  // presses, releases and scrolls, spread evenly
    bool active;
  };
  const Case cases[] = {
      {"empty", 0, 0, 0, 0, false},
      {"29 downs + 199 pointer", 29, 0, 100, 99, false},
      {"30 downs", 30, 0, 0, 0, true},
      {"key-ups do not count", 29, 200, 0, 0, false},
      {"199 moves", 0, 0, 199, 0, false},
      {"200 moves", 0, 0, 200, 0, true},
      {"200 mixed pointer", 0, 0, 50, 150, true},
  };
  for (const Case& c : cases) {
    std::vector<CaptureEvent> ev;
    uint64_t t = 0;
    for (int i = 0; i < c.key_downs; ++i) {
      ev.push_back(key_down(t += 100'000));
    }
    for (int i = 0; i < c.key_ups; ++i) {
      ev.push_back(of_kind(CaptureEventKind::KeyUp, t += 1000));
    }
    for (int i = 0; i < c.moves; ++i) {
      ev.push_back(move(i, 2.0 * i, t += 10'000));
    }
    const CaptureEventKind others[] = {CaptureEventKind::MouseDown, CaptureEventKind::MouseUp,
                                       CaptureEventKind::Scroll};
    for (int i = 0; i < c.other_pointer; ++i) {
      ev.push_back(of_kind(others[i % 3], t += 10'000));
    }
    const MinuteFeatures f = compute_features(ev);
    EXPECT_EQ(f.active, c.active) << c.name;
    if (!c.active) {
      EXPECT_EQ(f, MinuteFeatures{}) << c.name;  // all six absent
    } else {
      EXPECT_TRUE(f.backspace_rate.has_value()) << c.name;
      EXPECT_TRUE(f.idle_ratio.has_value()) << c.name;
    }
  }
}

TEST(ComputeFeatures, KeysOnlyAndPointerOnlyMinutes) {
  std::vector<CaptureEvent> keys;
  for (int i = 0; i < 30; ++i) {
    keys.push_back(key_down(static_cast<uint64_t>(i) * 200'000, i % 6 == 0));
  }
  const MinuteFeatures kf = compute_features(keys);
  ASSERT_TRUE(kf.active);
  EXPECT_DOUBLE_EQ(*kf.backspace_rate, 5.0 / 30.0);
  EXPECT_DOUBLE_EQ(*kf.median_iki, 200'000.0);
  EXPECT_DOUBLE_EQ(*kf.cv_iki, 0.0);
  EXPECT_FALSE(kf.log_jerk);
  EXPECT_FALSE(kf.dc_per_click);
  EXPECT_DOUBLE_EQ(*kf.idle_ratio, 0.0);

  std::vector<CaptureEvent> moves;
  for (int i = 0; i < 200; ++i) {
    moves.push_back(move(i, 0, static_cast<uint64_t>(i) * 10'000));
  }
  const MinuteFeatures pf = compute_features(moves);
  ASSERT_TRUE(pf.active);
  EXPECT_EQ(pf.backspace_rate, 0.0);
  EXPECT_FALSE(pf.median_iki);
  EXPECT_FALSE(pf.cv_iki);
}

TEST(InterKeyIntervals, RunsAndStatistics) {
  struct Case {
    const char* name;
    std::vector<CaptureEvent> events;
    std::vector<double> intervals;
    std::optional<double> median;
    std::optional<double> cv;
  };
  const Case cases[] = {
      {"long gap dropped",
       key_downs_at({0, 1'000'000, 3'500'000, 4'000'000}),
       {1'000'000, 500'000},
       750'000.0,
       1.0 / 3.0},
      {"exactly 2 s stays in the run",
       key_downs_at({0, 2'000'000}),
       {2'000'000},
       2'000'000.0,
       std::nullopt},
      {"2 s + 1 us breaks it", key_downs_at({0, 2'000'001}), {}, std::nullopt, std::nullopt},
      {"sorted before the runs",
       key_downs_at({3'000'000, 0, 1'000'000}),
       {1'000'000, 2'000'000},
       1'500'000.0,
       1.0 / 3.0},
      {"same time gives 0", key_downs_at({5, 5, 5}), {0, 0}, 0.0, std::nullopt},
      {"odd count takes the middle",
       key_downs_at({0, 300, 400, 600}),
       {300, 100, 200},
       200.0,
       std::sqrt(20'000.0 / 3.0) / 200.0},
      {"one key-down", key_downs_at({7}), {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iki_intervals(c.events), c.intervals) << c.name;
    EXPECT_EQ(median_iki(c.events), c.median) << c.name;
    const auto cv = cv_iki(c.events);
    ASSERT_EQ(cv.has_value(), c.cv.has_value()) << c.name;
    if (cv) {
      EXPECT_NEAR(*cv, *c.cv, 1e-12) << c.name;
    }
  }
  // Key-ups and pointer events are not key-downs.
  std::vector<CaptureEvent> mixed = key_downs_at({0, 100});
  mixed.push_back(of_kind(CaptureEventKind::KeyUp, 50));
  mixed.push_back(move(1, 1, 70));
  EXPECT_EQ(iki_intervals(mixed), (std::vector<double>{100}));
}

// Five moves along x at a fixed spacing: smoothed x = 0, 0, 0, 10, 30, which gives
// jerks of 10 / d^3 and 0, so a mean of 5 / d^3 (d in seconds).
std::vector<CaptureEvent> jerk_fixture(uint64_t spacing_us) {
  const double xs[] = {0, 0, 0, 0, 30};
  std::vector<CaptureEvent> out;
  for (int i = 0; i < 5; ++i) {
    out.push_back(move(xs[i], 0, static_cast<uint64_t>(i) * spacing_us));
  }
  return out;
}

TEST(LogJerk, WindowAndSmoothing) {
  EXPECT_NEAR(*log_jerk(jerk_fixture(10'000)), std::log10(5e6), 1e-9);
  EXPECT_NEAR(*log_jerk(jerk_fixture(50'000)), std::log10(40'000.0), 1e-9);  // at the window
  EXPECT_FALSE(log_jerk(jerk_fixture(50'001)));                              // just past it
  EXPECT_FALSE(log_jerk(jerk_fixture(60'000)));

  // The same motion along y gives the same magnitude.
  auto along_y = jerk_fixture(10'000);
  for (auto& e : along_y) {
    std::swap(e.x, e.y);
  }
  EXPECT_NEAR(*log_jerk(along_y), std::log10(5e6), 1e-9);

  // Neighbours are raw points: x = 0, 30, 0, 0, 0 smooths to 0, 10, 10, 0, 0
  // (10/3 in the middle if the smoothed neighbour were used). At 10 ms:
  // v = 1000, 0, -1000, 0; a = -1e5, -1e5, 1e5; jerks 0 and 2e7; mean 1e7.
  std::vector<CaptureEvent> spike;
  const double xs[] = {0, 30, 0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    spike.push_back(move(xs[i], 0, static_cast<uint64_t>(i) * 10'000));
  }
  EXPECT_NEAR(*log_jerk(spike), 7.0, 1e-9);

  // Too few points, no movement, or no time passing: absent.
  EXPECT_FALSE(log_jerk(Events{move(0, 0, 0), move(1, 0, 10), move(5, 0, 20)}));
  EXPECT_FALSE(log_jerk(Events{move(0, 0, 0), move(0, 0, 10), move(0, 0, 20), move(0, 0, 30)}));
  EXPECT_FALSE(log_jerk(Events{move(0, 0, 5), move(1, 0, 5), move(3, 0, 5), move(9, 0, 5)}));
}

// Uneven spacing (10, 10, 0, 20, 10 ms) with a repeated time stamp at 20 ms, moving
// in x and y. Worked by hand:
//   smoothed  (0,0)@0 (3,1)@10 (5,3)@20 (7,5)@20 (9,8)@40 (12,12)@50
//   velocity  (300,100)@10 (200,200)@20 [20->20 skipped] (100,150)@40 (300,400)@50
//   accel     (-1e4,1e4)@20 (-5000,-2500)@40 (2e4,2.5e4)@50
//   jerk      (2.5e5,-6.25e5) over 20 ms and (2.5e6,2.75e6) over 10 ms
TEST(LogJerk, UnevenSpacingWithRepeatedTimeStamp) {
  const Events moves{move(0, 0, 0),      move(3, 0, 10'000), move(6, 3, 20'000),
                     move(6, 6, 20'000), move(9, 6, 40'000), move(12, 12, 50'000)};
  const double mean =
      (std::hypot(2.5e5, 6.25e5) + std::hypot(2.5e6, 2.75e6)) / 2.0;  // about 2.19e6
  const std::optional<double> got = log_jerk(moves);
  ASSERT_TRUE(got);
  EXPECT_NEAR(*got, std::log10(mean), 1e-12);
}

// Three moves after the origin at the given angle (degrees) between the two legs.
std::vector<CaptureEvent> turn(double degrees, uint64_t t0) {
  const double r = degrees * std::numbers::pi / 180.0;
  return {move(0, 0, t0 + 10), move(10, 0, t0 + 20),
          move(10 + 10 * std::cos(r), 10 * std::sin(r), t0 + 30)};
}

std::vector<CaptureEvent> between_clicks(std::vector<CaptureEvent> moves, uint64_t t0,
                                         uint64_t t1) {
  std::vector<CaptureEvent> out{click(t0)};
  out.insert(out.end(), moves.begin(), moves.end());
  out.push_back(click(t1));
  return out;
}

TEST(DcPerClick, TurnsAroundThirtyDegrees) {
  struct Case {
    double degrees;
    double turns;
  };
  const Case cases[] = {{0, 0}, {20, 0}, {29, 0}, {31, 1}, {90, 1}, {180, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(dc_per_click(between_clicks(turn(c.degrees, 0), 0, 100)), c.turns) << c.degrees;
  }
}

TEST(DcPerClick, Segments) {
  // Two moves between the clicks: not counted, and nothing else is.
  EXPECT_FALSE(dc_per_click(between_clicks({move(0, 0, 10), move(5, 0, 20)}, 0, 100)));
  // Fewer than two clicks.
  EXPECT_FALSE(dc_per_click(Events{click(0), move(0, 0, 1), move(1, 0, 2), move(2, 1, 3)}));

  // A move at the first click's time is outside; one at the second click's is inside.
  std::vector<CaptureEvent> edges{move(100, 100, 0), click(0),         move(0, 0, 50),
                                  move(10, 0, 75),   move(20, 0, 100), click(100)};
  EXPECT_EQ(dc_per_click(edges), 0.0);
  // The same when the list is not in time order (a late entry with an early stamp).
  edges.push_back(key_down(1));
  EXPECT_EQ(dc_per_click(edges), 0.0);
  edges.push_back(move(50, 50, 60));  // inside the segment by time, though last in the list
  EXPECT_EQ(dc_per_click(edges), 1.0);

  // Zero-length moves are skipped; a segment with one direction still counts as 0.
  EXPECT_EQ(dc_per_click(between_clicks(
                {move(0, 0, 10), move(10, 0, 20), move(10, 0, 30), move(10, 10, 40)}, 0, 100)),
            1.0);
  EXPECT_EQ(dc_per_click(between_clicks({move(3, 3, 10), move(3, 3, 20), move(3, 3, 30)}, 0, 100)),
            0.0);

  // The mean over counted segments: 1 turn, a skipped segment, then 0 turns.
  std::vector<CaptureEvent> three = between_clicks(turn(90, 0), 0, 100);
  three.push_back(move(0, 0, 150));
  three.push_back(click(200));
  auto straight = turn(0, 200);
  three.insert(three.end(), straight.begin(), straight.end());
  three.push_back(click(300));
  EXPECT_EQ(dc_per_click(three), 0.5);
}

TEST(IdleRatio, GapsLongerThanOneSecond) {
  struct Case {
    const char* name;
    std::vector<CaptureEvent> events;
    double want;
  };
  std::vector<CaptureEvent> pause;  // busy 0-10 s, 40 s pause, busy 50-60 s
  for (uint64_t t = 0; t <= 10'000'000; t += 500'000) {
    pause.push_back(move(0, 0, t));
  }
  for (uint64_t t = 50'000'000; t <= 60'000'000; t += 500'000) {
    pause.push_back(key_down(t));
  }
  const Case cases[] = {
      {"empty", {}, 0.0},
      {"all at one time", key_downs_at({9, 9, 9}), 0.0},
      {"exactly 1 s is not idle", key_downs_at({0, 1'000'000, 2'000'000}), 0.0},
      {"1 s + 1 us is idle", key_downs_at({0, 1'000'001}), 1.0},
      {"unsorted", key_downs_at({3'000'000, 0, 500'000}), 2'500'000.0 / 3'000'000.0},
      {"40 s pause in 60 s", pause, 40.0 / 60.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(idle_ratio(c.events), c.want, 1e-12) << c.name;
  }
}

}  // namespace
}  // namespace capture::aggregate
