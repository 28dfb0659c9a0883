// The data inspector's snapshot: what the application holds about the user right
// now, as text rows — the capture flags, the buffered events counted by kind, the
// newest raw events (kind, key code, button, position; never typed content), and
// the newest stored and scored minutes.
//
// get_data_inspector_snapshot runs on the main thread. It copies what it needs out
// of the event buffer under the buffer's mutex and formats only after releasing it
// (the listener thread pushes under that mutex), and it takes the AppDb lock only
// after the buffer's is released. A stored cell that does not hold its column's
// type shows empty in its row, with one warning line per snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/capture_handle.h"
#include "db/app_db.h"
#include "util/result.h"

namespace commands::data_inspector {

inline constexpr uint32_t kMaxEvents = 500;
inline constexpr uint32_t kDefaultRows = 100;
inline constexpr uint32_t kMaxRows = 500;
inline constexpr uint32_t kRetainSeconds = 120;

struct CaptureStatusDto {
  bool listening = false;
  bool listener_started = false;
  uint32_t buffer_event_count = 0;
  uint32_t retain_seconds = kRetainSeconds;
  bool tracking_paused = false;
  bool accessibility_granted = false;
};

struct BufferCountsDto {
  uint32_t total = 0;
  uint32_t key_down = 0;
  uint32_t key_up = 0;
  uint32_t mouse_move = 0;
  uint32_t mouse_down = 0;
  uint32_t mouse_up = 0;
  uint32_t wheel = 0;
};

struct LiveEventRowDto {
  std::string local_time;
  std::string seconds_ago;
  std::string kind;
  std::string detail;
};

struct FeatureMinuteRowDto {
  std::string minute_local;
  std::string active;
  std::string correction_rate;
  std::string median_iki;
  std::string typing_rhythm;
  std::string cursor_smoothness;
  std::string click_precision;
  std::string idle_ratio;
};

struct FuelScoreRowDto {
  std::string minute_local;
  std::string fuel_score;
  std::string fuel_raw;
  std::string fuel_smoothed;
  std::string confidence;
  std::string vs_your_normal;
};

struct DataInspectorSnapshot {
  std::string captured_at_local;
  CaptureStatusDto capture;
  BufferCountsDto buffer_counts;
  std::vector<LiveEventRowDto> live_events;          // newest first
  std::vector<FeatureMinuteRowDto> feature_minutes;  // newest first
  std::vector<FuelScoreRowDto> fuel_scores;          // newest first
};

// What the snapshot copies out of the event buffer while holding its mutex.
struct BufferCopy {
  uint64_t now_us = 0;
  BufferCountsDto counts;
  std::vector<capture::CaptureEvent> recent;  // oldest first
};

// Counts every buffered event by kind and copies the newest `limit` of them.
// Runs under the buffer's mutex, which the caller holds.
BufferCopy copy_buffer(const capture::EventBuffer& buffer, std::size_t limit);

// The live rows of a copy, newest first, with ages measured from its now_us and
// wall times from `now_utc`.
std::vector<LiveEventRowDto> live_event_rows(const BufferCopy& copy, int64_t now_utc,
                                             const util::Clock& clock);

// `capture` may be null (capture not set up): the capture part then shows zeros.
// Fails with the display text of the first store failure, never a partial record.
util::Result<DataInspectorSnapshot, std::string> get_data_inspector_snapshot(
    db::AppDb& db, const capture::CaptureHandle* capture, std::optional<uint32_t> limit_events,
    std::optional<uint32_t> limit_rows);

nlohmann::ordered_json to_json(const DataInspectorSnapshot& snapshot);

}  // namespace commands::data_inspector
