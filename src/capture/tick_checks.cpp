#include "capture/tick_checks.h"

#include "repos/settings.h"
#include "util/log.h"

namespace capture {

namespace {
constexpr const char* kLogTarget = "brimcast_lib::capture";
}

void follow_store_path(db::AppDb& db) {
  auto followed = db.follow_path();
  const std::string file = (db.folder() / db::AppDb::kFileName).string();
  if (!followed) {
    util::logger(kLogTarget).warn("the store at {}: {}", file, followed.error().to_string());
    return;
  }
  switch (followed->kind) {
    case db::PathFollowed::Kind::kSame:
      break;
    case db::PathFollowed::Kind::kRestored:
      util::logger(kLogTarget).warn("{} was gone: the open store is written back there", file);
      break;
    case db::PathFollowed::Kind::kReplaced:
      util::logger(kLogTarget)
          .warn("another file stood at {}: kept as {}; the open store is written back there", file,
                followed->kept_as.string());
      break;
  }
}

bool capture_permitted_or(db::AppDb& db, bool last_known) {
  using repos::settings::get_setting_or_default;
  const auto onboarding = get_setting_or_default(db, "onboarding_complete");
  const auto paused = get_setting_or_default(db, "tracking_paused");
  const auto permission = get_setting_or_default(db, "accessibility_permission");
  if (!onboarding || !paused || !permission) {
    return last_known;
  }
  return *onboarding == "true" && *paused != "true" && *permission == "granted";
}

}  // namespace capture
