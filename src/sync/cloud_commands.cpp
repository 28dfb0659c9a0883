#include "sync/cloud_commands.h"

#include "repos/data.h"
#include "repos/settings.h"
#include "util/log.h"
#include "util/unicode_space.h"

namespace brimcast::sync {
namespace {

spdlog::logger& log() {
  return util::logger("brimcast_lib::commands");
}

util::Result<std::string, std::string> base_url(db::AppDb& db) {
  auto stored = repos::settings::get_setting(db, repos::settings::kApiBaseUrlKey);
  if (!stored) {
    return util::unexpected(stored.error().to_string());
  }
  return stored->value_or("");
}

}  // namespace

util::Result<void, std::string> withdraw_all_data(db::AppDb& db, worker::Worker& worker,
                                                  const client::Options& options) {
  auto hold = worker.hold_uploads();
  if (auto cleared = repos::data::clear_behavioral_data(db); !cleared) {
    return util::unexpected(cleared.error().to_string());
  }
  UTIL_TRY(auto base, base_url(db));
  if (!client::is_configured(base)) {
    return {};
  }
  auto remote = client::delete_withdraw(base, worker.device_id(), options);
  if (!remote) {
    log().warn("withdraw remote: {}", remote.error());
    return util::unexpected(std::string(kWithdrawRemoteFailed) + remote.error());
  }
  return {};
}

util::Result<void, std::string> save_founder_email(db::AppDb& db, std::string_view device_id,
                                                   std::string_view email,
                                                   const client::Options& options) {
  const std::string_view trimmed = util::trim_unicode_space(email);
  if (trimmed.empty()) {
    return util::unexpected(std::string(kEmailRequired));
  }
  UTIL_TRY(auto base, base_url(db));
  if (!client::is_configured(base)) {
    return util::unexpected(std::string(kBaseUrlNotConfigured));
  }
  UTIL_TRY_VOID(client::put_founder_reservation(base, device_id, trimmed, options));
  if (auto stored = repos::settings::set_setting(db, kFounderEmailKey, trimmed); !stored) {
    return util::unexpected(stored.error().to_string());
  }
  return {};
}

}  // namespace brimcast::sync
