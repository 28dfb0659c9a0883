// The cloud API client: the three requests the application makes to the maker's
// API — the upload of a batch of feature rows, the withdrawal of this device's data
// and the founder reservation. Each builds a fresh request over shell::http (its
// connect and total time-outs, no retry), sends the device id as `X-Device-Id`, and
// turns anything but a 2xx answer into "{prefix} HTTP {code} {reason}: {body}",
// with the server's text bounded as shell::bounded_outside_text makes it. A 2xx
// answer is success once its status is in: its body is not read.
// No redirect is followed: a 3xx answer is such a failure too, so a batch is never
// counted as delivered by a page it was sent on to, and neither the body nor the
// device id goes to a host the answer names.
//
// The calls block until the answer, a time-out or an abort: run them on a thread of
// their own, never on the runtime's task threads. Any thread may call them.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brimcast/api/sync_batch_request.h"
#include "shell/http.h"
#include "util/result.h"

namespace brimcast::sync::client {

inline constexpr std::string_view kBatchPath = "/v1/sync/batch";
inline constexpr std::string_view kWithdrawPath = "/v1/devices/withdraw";
inline constexpr std::string_view kFounderPath = "/v1/founder-reservations";

struct Options {
  // Null: the request is never aborted.
  std::shared_ptr<shell::http::Abort> abort;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(60)};
  // Which URLs may be reached: this build's rule unless a test sets another.
  shell::http::Schemes schemes = shell::http::build_schemes();
};

using Outcome = util::Result<void, std::string>;

// Configured: something other than Unicode white space is left after trimming.
bool is_configured(std::string_view base_url);

// The stored base URL (not trimmed) without its trailing slashes, then `path`.
std::string request_url(std::string_view base_url, std::string_view path);

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(int status);

// Why `device_id` cannot be sent as a header value, or none.
std::optional<std::string> refused_device_id(std::string_view device_id);

// POST {base}/v1/sync/batch with the batch as JSON. Errors: "sync HTTP …" or the
// HTTP client's own text.
Outcome post_batch(std::string_view base_url, std::string_view device_id,
                   const api::SyncBatchRequest& batch, const Options& options = {});

// DELETE {base}/v1/devices/withdraw. Errors: "withdraw HTTP …" or the client's text.
Outcome delete_withdraw(std::string_view base_url, std::string_view device_id,
                        const Options& options = {});

// PUT {base}/v1/founder-reservations with {"email": …}. Errors: "founder HTTP …" or
// the client's text.
Outcome put_founder_reservation(std::string_view base_url, std::string_view device_id,
                                std::string_view email, const Options& options = {});

}  // namespace brimcast::sync::client
