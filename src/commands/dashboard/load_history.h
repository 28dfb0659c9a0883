// The cognitive-load history: the load score of one day (96 quarter-hour points),
// week or month (a point per day) around a selected day, with a one-line summary,
// the period's title and whether the user may step backwards or forwards.
//
// The command takes the AppDb lock for its one query and the whole build; the
// builder runs under a lock its caller holds. The records are plain values.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/dashboard/history_period.h"
#include "commands/dashboard/scored_buckets.h"
#include "db/app_db.h"
#include "util/clock.h"
#include "util/result.h"

namespace commands::dashboard {

// What one quarter-hour slot or one day gathers.
struct LoadAccumulator {
  int32_t minutes = 0;
  double load_sum = 0.0;
};

struct CognitiveLoadHistorySummaryDto {
  std::optional<double> load_score;
  std::optional<std::string> band;
  std::string sub_label;
  std::string evidence_label;
  bool operator==(const CognitiveLoadHistorySummaryDto&) const = default;
};

struct CognitiveLoadHistoryPointDto {
  std::string key;
  int32_t index = 0;
  int64_t timestamp_utc = 0;
  std::string local_label;
  std::string date_label;
  std::optional<double> load_score;
  std::optional<std::string> band;
  std::string evidence_label;
  std::string tooltip_title;
  std::string tooltip_context;
  bool is_future = false;
  bool operator==(const CognitiveLoadHistoryPointDto&) const = default;
};

struct CognitiveLoadHistoryDto {
  std::string range;
  std::string selected_day;
  std::string period_start_day;
  std::string period_end_day;
  std::string period_label;
  bool can_go_back = true;
  bool can_go_forward = false;
  CognitiveLoadHistorySummaryDto summary;
  std::vector<CognitiveLoadHistoryPointDto> points;
};

nlohmann::ordered_json to_json(const CognitiveLoadHistorySummaryDto& s);
nlohmann::ordered_json to_json(const CognitiveLoadHistoryPointDto& p);
nlohmann::ordered_json to_json(const CognitiveLoadHistoryDto& h);

// The title of a period: "June 2026", "Jun 8-14", "Jun 29-Jul 5", "Today, Jun 13",
// "Jun 12".
std::string history_period_label(const HistoryPeriod& period);

// The reply for a period from the scored minutes around it (oldest first), at
// `now`: each minute counts for the day and quarter hour its own stored offset
// shows, and only minutes of the period's days up to today count. The clock gives
// the offset each day began in. Pure apart from that.
CognitiveLoadHistoryDto build_cognitive_load_history(const HistoryPeriod& period,
                                                     const std::vector<ScoredBucket>& rows,
                                                     int64_t now, const util::Clock& clock);

// The command: a missing range is "day"; the clock and offset come from the store's
// clock. Fails with the query's error text.
util::Result<CognitiveLoadHistoryDto, std::string> get_cognitive_load_history(
    db::AppDb& db, const std::optional<std::string>& range,
    const std::optional<std::string>& selected_day);

}  // namespace commands::dashboard
