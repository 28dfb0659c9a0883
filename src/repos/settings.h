// The settings store: text values under text keys in the `settings` table, the
// built-in defaults of the user-facing keys and the seeding run at every open.
// No key or value is checked; any key may hold any text.
//
// Functions taking AppDb lock it for their one statement (seeding for its one
// transaction). The *_conn functions run on a connection whose lock the caller
// already holds and never lock. Booleans are stored as "true" / "false".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/app_db.h"
#include "db/connection.h"

namespace repos::settings {

struct DefaultSetting {
  std::string_view key;
  std::string_view value;
};

// The defaults seeded on the first open of a new database, in seeding order.
inline constexpr std::array<DefaultSetting, 8> kDefaults = {{
    {"working_hours.start", "08:00"},
    {"working_hours.end", "20:00"},
    {"launch_on_login", "false"},
    {"onboarding_complete", "false"},
    {"tray.show_on_hover", "true"},
    {"analytics_enabled", "true"},
    {"tracking_paused", "false"},
    {"accessibility_permission", "never"},
}};

inline constexpr std::string_view kApiBaseUrlKey = "sync.api_base_url";

// The cloud API's base URL this build was made with (scheme and host, no trailing
// slash). A stored, non-blank `sync.api_base_url` wins over it.
std::string_view default_api_base_url();

db::DbResult<std::optional<std::string>> get_setting_conn(db::Connection& conn,
                                                          std::string_view key);
db::DbResult<void> set_setting_conn(db::Connection& conn, std::string_view key,
                                    std::string_view value);

db::DbResult<std::optional<std::string>> get_setting(db::AppDb& db, std::string_view key);
// Inserts or replaces; `updated_at_utc` is refreshed even when the value is unchanged.
db::DbResult<void> set_setting(db::AppDb& db, std::string_view key, std::string_view value);
// Every row of the table; no order.
db::DbResult<std::unordered_map<std::string, std::string>> get_all_settings(db::AppDb& db);
// The stored value (even an empty one), else the built-in default, else an
// invalid-key error "no default for setting key: {key}".
db::DbResult<std::string> get_setting_or_default(db::AppDb& db, std::string_view key);

// Writes the eight defaults when `launch_on_login` is absent, then runs
// seed_sync_api_base_url. Called by AppDb::open.
db::DbResult<void> seed_defaults(db::AppDb& db);
// Writes the built-in API base URL when the stored one is absent or blank.
db::DbResult<void> seed_sync_api_base_url(db::AppDb& db);

}  // namespace repos::settings
