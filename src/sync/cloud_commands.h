// The two UI commands that reach the cloud API: withdrawing (and deleting) all of
// this device's data, and reserving a founder place by e-mail. Their answers are
// the UI's: nothing on success, else the text it shows.
//
// Both block on the network: the command table runs them through
// Worker::run_request, on a thread of their own. They take the AppDb lock only for
// each store call, never across a request.
#pragma once

#include <string>
#include <string_view>

#include "db/app_db.h"
#include "sync/client.h"
#include "sync/worker.h"
#include "util/result.h"

namespace brimcast::sync {

inline constexpr std::string_view kFounderEmailKey = "founder.email";
inline constexpr std::string_view kEmailRequired = "email is required";
inline constexpr std::string_view kBaseUrlNotConfigured = "sync API base URL not configured";
// Followed by the HTTP client's reason.
inline constexpr std::string_view kWithdrawRemoteFailed =
    "Your data on this device is deleted, but the server could not be reached to delete it "
    "there: ";

// With uploads held (the upload in flight is aborted, none starts after it asked):
// clears every behavioural table locally (status "never"), then asks the server to
// delete this device's data under the device id loaded at start-up. A failed remote
// delete answers kWithdrawRemoteFailed with the reason; the local data stays gone.
util::Result<void, std::string> withdraw_all_data(db::AppDb& db, worker::Worker& worker,
                                                  const client::Options& options);

// Trims the address, registers it with the server and only then stores it as
// `founder.email`; a failure stores nothing and answers the error.
util::Result<void, std::string> save_founder_email(db::AppDb& db, std::string_view device_id,
                                                   std::string_view email,
                                                   const client::Options& options);

}  // namespace brimcast::sync
