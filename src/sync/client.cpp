#include "sync/client.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "util/unicode_space.h"

namespace brimcast::sync::client {
namespace {

// The one request every operation makes; `prefix` names it in a status error.
Outcome send(std::string_view prefix, std::string method, std::string_view base_url,
             std::string_view path, std::string_view device_id, std::string body,
             const Options& options) {
  if (auto refused = refused_device_id(device_id)) {
    return util::unexpected(*refused);
  }
  shell::http::Request request;
  request.method = std::move(method);
  request.url = request_url(base_url, path);
  request.headers.push_back({"X-Device-Id", std::string(device_id)});
  if (request.method == "POST" || request.method == "PUT") {
    request.headers.push_back({"Content-Type", "application/json"});
  }
  request.body = std::move(body);
  request.connect_timeout = options.connect_timeout;
  request.total_timeout = options.total_timeout;
  request.schemes = options.schemes;
  request.follow_redirects = false;
  // A 2xx answer says the server took the request; nothing in its body counts.
  request.read_success_body = false;
  request.abort = options.abort;

  auto response = shell::http::perform(request);
  if (!response) {
    return util::unexpected(response.error());
  }
  if (response->success()) {
    return {};
  }
  return util::unexpected(std::string(prefix) + " HTTP " + status_text(response->status) + ": " +
                          shell::http::answer_text(*response));
}

}  // namespace

bool is_configured(std::string_view base_url) {
  return !util::is_blank(base_url);
}

std::string request_url(std::string_view base_url, std::string_view path) {
  while (!base_url.empty() && base_url.back() == '/') {
    base_url.remove_suffix(1);
  }
  return std::string(base_url) + std::string(path);
}

std::string status_text(int status) {
  const std::string_view phrase = shell::http::reason_phrase(status);
  return std::to_string(status) + " " +
         (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

std::optional<std::string> refused_device_id(std::string_view device_id) {
  const bool control = std::any_of(device_id.begin(), device_id.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
  if (control) {
    return std::string("the device id contains a control character and cannot be sent");
  }
  return std::nullopt;
}

Outcome post_batch(std::string_view base_url, std::string_view device_id,
                   const api::SyncBatchRequest& batch, const Options& options) {
  auto body = api::write_sync_batch_request(batch);
  if (!body) {
    return util::unexpected(body.error().to_string());
  }
  return send("sync", "POST", base_url, kBatchPath, device_id, std::move(*body), options);
}

Outcome delete_withdraw(std::string_view base_url, std::string_view device_id,
                        const Options& options) {
  return send("withdraw", "DELETE", base_url, kWithdrawPath, device_id, "", options);
}

Outcome put_founder_reservation(std::string_view base_url, std::string_view device_id,
                                std::string_view email, const Options& options) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["email"] = std::string(email);
  return send("founder", "PUT", base_url, kFounderPath, device_id,
              body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), options);
}

}  // namespace brimcast::sync::client
