#include "commands/data_inspector/snapshot.h"

#include <algorithm>
#include <mutex>

#include "commands/data_inspector/format.h"
#include "commands/data_inspector/load_score.h"
#include "repos/settings.h"
#include "util/log.h"
#include "util/time.h"

namespace commands::data_inspector {

namespace {

using capture::CaptureEventKind;

constexpr const char* kFeatureMinutesSql =
    "SELECT minute_start_utc, active, backspace_rate, median_iki, cv_iki, log_jerk, "
    "dc_per_click, idle_ratio\n"
    "         FROM features\n"
    "         ORDER BY minute_start_utc DESC\n"
    "         LIMIT ?1";

constexpr const char* kFuelScoresSql =
    "SELECT minute_start_utc, fuel_raw, fuel_smoothed, confidence, composite_z_global\n"
    "         FROM composite\n"
    "         ORDER BY minute_start_utc DESC\n"
    "         LIMIT ?1";

uint32_t saturate_u32(std::size_t n) {
  return static_cast<uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
}

// Cells that do not hold their column's type (a NULL or a text where a number
// belongs, from a damaged or hand-edited store): each shows empty, the rest of
// its row stays, and the snapshot names them once in the log.
struct WrongCells {
  std::size_t count = 0;
  std::string first;
};

template <typename T>
std::optional<T> cell(db::DbResult<T> value, WrongCells& wrong) {
  if (value) {
    return std::move(*value);
  }
  if (wrong.count++ == 0) {
    wrong.first = value.error().to_string();
  }
  return std::nullopt;
}

template <typename T, typename Format>
std::string shown(const std::optional<T>& value, Format&& format) {
  return value ? format(*value) : std::string();
}

db::DbResult<std::vector<FeatureMinuteRowDto>> feature_minutes(db::Connection& conn, uint32_t limit,
                                                               const util::Clock& clock,
                                                               WrongCells& wrong) {
  UTIL_TRY(auto stmt, db::prepare_bound(conn, kFeatureMinutesSql, int64_t{limit}));
  std::vector<FeatureMinuteRowDto> rows;
  UTIL_TRY_VOID(db::for_each_row(stmt, [&](const db::Row& row) -> db::DbResult<void> {
    const auto minute = cell(row.get_int64(0), wrong);
    const auto active = cell(row.get_int64(1), wrong);
    std::optional<std::optional<double>> v[6];
    for (int i = 0; i < 6; ++i) {
      v[i] = cell(row.get_optional_double(i + 2), wrong);
    }
    auto decimals = [](uint32_t places) {
      return [places](std::optional<double> x) { return format_optional_f64(x, places); };
    };
    FeatureMinuteRowDto dto;
    dto.minute_local =
        shown(minute, [&](int64_t m) { return util::format_local_timestamp(m, clock); });
    dto.active = shown(active, [](int64_t a) { return std::string(a != 0 ? "Yes" : "No"); });
    dto.correction_rate = shown(v[0], decimals(3));
    dto.median_iki = shown(v[1], decimals(0));
    dto.typing_rhythm = shown(v[2], decimals(3));
    dto.cursor_smoothness = shown(v[3], decimals(3));
    dto.click_precision = shown(v[4], decimals(3));
    dto.idle_ratio = shown(v[5], decimals(3));
    rows.push_back(std::move(dto));
    return {};
  }));
  return rows;
}

db::DbResult<std::vector<FuelScoreRowDto>> fuel_scores(db::Connection& conn, uint32_t limit,
                                                       const util::Clock& clock,
                                                       WrongCells& wrong) {
  UTIL_TRY(auto stmt, db::prepare_bound(conn, kFuelScoresSql, int64_t{limit}));
  std::vector<FuelScoreRowDto> rows;
  UTIL_TRY_VOID(db::for_each_row(stmt, [&](const db::Row& row) -> db::DbResult<void> {
    const auto minute = cell(row.get_int64(0), wrong);
    const auto fuel_raw = cell(row.get_double(1), wrong);
    const auto fuel_smoothed = cell(row.get_double(2), wrong);
    const auto confidence = cell(row.get_double(3), wrong);
    const auto z_global = cell(row.get_double(4), wrong);
    auto one_decimal = [](double x) { return format_fixed(x, 1); };
    FuelScoreRowDto dto;
    dto.minute_local =
        shown(minute, [&](int64_t m) { return util::format_local_timestamp(m, clock); });
    dto.fuel_score = shown(fuel_smoothed, [](double f) {
      return format_fixed(cognitive_load_score_from_fuel(f), 1) + " / 3.0";
    });
    dto.fuel_raw = shown(fuel_raw, one_decimal);
    dto.fuel_smoothed = shown(fuel_smoothed, one_decimal);
    dto.confidence = shown(confidence, [](double c) { return format_fixed(c * 100.0, 0) + "%"; });
    dto.vs_your_normal =
        shown(z_global, [](double z) { return format_signed(z, 2) + " vs normal"; });
    rows.push_back(std::move(dto));
    return {};
  }));
  return rows;
}

}  // namespace

BufferCopy copy_buffer(const capture::EventBuffer& buffer, std::size_t limit) {
  BufferCopy copy;
  copy.now_us = buffer.now_us();
  BufferCountsDto& c = copy.counts;
  for (const auto& ev : buffer.events()) {
    switch (ev.kind) {
      case CaptureEventKind::KeyDown:
        ++c.key_down;
        break;
      case CaptureEventKind::KeyUp:
        ++c.key_up;
        break;
      case CaptureEventKind::MouseMove:
        ++c.mouse_move;
        break;
      case CaptureEventKind::MouseDown:
        ++c.mouse_down;
        break;
      case CaptureEventKind::MouseUp:
        ++c.mouse_up;
        break;
      case CaptureEventKind::Scroll:
        ++c.wheel;
        break;
    }
  }
  c.total = saturate_u32(buffer.size());
  copy.recent = buffer.snapshot_recent(limit);
  return copy;
}

std::vector<LiveEventRowDto> live_event_rows(const BufferCopy& copy, int64_t now_utc,
                                             const util::Clock& clock) {
  std::vector<LiveEventRowDto> rows;
  rows.reserve(copy.recent.size());
  for (auto it = copy.recent.rbegin(); it != copy.recent.rend(); ++it) {
    const uint64_t age_us = copy.now_us > it->t_us ? copy.now_us - it->t_us : 0;
    const double seconds_ago = static_cast<double>(age_us) / 1'000'000.0;
    LiveEventRowDto row;
    row.local_time =
        util::format_local_timestamp(now_utc - static_cast<int64_t>(age_us / 1'000'000), clock);
    row.seconds_ago = format_fixed(seconds_ago, 1) + "s ago";
    auto [kind, detail] = format_event_kind(*it);
    row.kind = std::move(kind);
    row.detail = std::move(detail);
    rows.push_back(std::move(row));
  }
  return rows;
}

util::Result<DataInspectorSnapshot, std::string> get_data_inspector_snapshot(
    db::AppDb& db, const capture::CaptureHandle* capture, std::optional<uint32_t> limit_events,
    std::optional<uint32_t> limit_rows) {
  const uint32_t event_limit = std::min(limit_events.value_or(kMaxEvents), kMaxEvents);
  const uint32_t row_limit = std::min(limit_rows.value_or(kDefaultRows), kMaxRows);
  const util::Clock& clock = db.clock();
  const int64_t now = clock.now_utc();

  DataInspectorSnapshot snap;
  snap.captured_at_local = util::format_local_timestamp(now, clock);

  if (capture != nullptr && capture->buffer) {
    BufferCopy copy;
    {
      std::lock_guard lock(capture->buffer->mu);
      copy = copy_buffer(capture->buffer->events, event_limit);
    }
    snap.capture.listening = capture->allowed && capture->allowed->load();
    snap.capture.listener_started = capture->listener_started && capture->listener_started->load();
    snap.capture.buffer_event_count = copy.counts.total;
    snap.buffer_counts = copy.counts;
    snap.live_events = live_event_rows(copy, now, clock);
  }

  auto paused = repos::settings::get_setting_or_default(db, "tracking_paused");
  if (!paused) {
    return util::unexpected(paused.error().to_string());
  }
  auto permission = repos::settings::get_setting_or_default(db, "accessibility_permission");
  if (!permission) {
    return util::unexpected(permission.error().to_string());
  }
  snap.capture.tracking_paused = *paused == "true";
  snap.capture.accessibility_granted = *permission == "granted";

  WrongCells wrong;
  auto conn = db.lock();
  auto minutes = feature_minutes(*conn, row_limit, clock, wrong);
  if (!minutes) {
    return util::unexpected(minutes.error().to_string());
  }
  auto scores = fuel_scores(*conn, row_limit, clock, wrong);
  if (!scores) {
    return util::unexpected(scores.error().to_string());
  }
  if (wrong.count > 0) {
    util::logger("brimcast_lib::commands::data_inspector")
        .warn("data inspector: {} stored cell(s) of the wrong type shown empty; the first: {}",
              wrong.count, wrong.first);
  }
  snap.feature_minutes = std::move(*minutes);
  snap.fuel_scores = std::move(*scores);
  return snap;
}

nlohmann::ordered_json to_json(const DataInspectorSnapshot& s) {
  using Json = nlohmann::ordered_json;
  Json capture = {
      {"listening", s.capture.listening},
      {"listenerStarted", s.capture.listener_started},
      {"bufferEventCount", s.capture.buffer_event_count},
      {"retainSeconds", s.capture.retain_seconds},
      {"trackingPaused", s.capture.tracking_paused},
      {"accessibilityGranted", s.capture.accessibility_granted},
  };
  const auto& c = s.buffer_counts;
  Json counts = {{"total", c.total},          {"keyDown", c.key_down},     {"keyUp", c.key_up},
                 {"mouseMove", c.mouse_move}, {"mouseDown", c.mouse_down}, {"mouseUp", c.mouse_up},
                 {"wheel", c.wheel}};
  Json live = Json::array();
  for (const auto& r : s.live_events) {
    live.push_back({{"localTime", r.local_time},
                    {"secondsAgo", r.seconds_ago},
                    {"kind", r.kind},
                    {"detail", r.detail}});
  }
  Json minutes = Json::array();
  for (const auto& r : s.feature_minutes) {
    minutes.push_back({{"minuteLocal", r.minute_local},
                       {"active", r.active},
                       {"correctionRate", r.correction_rate},
                       {"medianIki", r.median_iki},
                       {"typingRhythm", r.typing_rhythm},
                       {"cursorSmoothness", r.cursor_smoothness},
                       {"clickPrecision", r.click_precision},
                       {"idleRatio", r.idle_ratio}});
  }
  Json scores = Json::array();
  for (const auto& r : s.fuel_scores) {
    scores.push_back({{"minuteLocal", r.minute_local},
                      {"fuelScore", r.fuel_score},
                      {"fuelRaw", r.fuel_raw},
                      {"fuelSmoothed", r.fuel_smoothed},
                      {"confidence", r.confidence},
                      {"vsYourNormal", r.vs_your_normal}});
  }
  return Json{{"capturedAtLocal", s.captured_at_local}, {"capture", std::move(capture)},
              {"bufferCounts", std::move(counts)},      {"liveEvents", std::move(live)},
              {"featureMinutes", std::move(minutes)},   {"fuelScores", std::move(scores)}};
}

}  // namespace commands::data_inspector
