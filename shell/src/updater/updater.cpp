#include "shell/updater.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "shell/minisign.h"
#include "shell/semver.h"

namespace shell {

namespace {

constexpr http::Schemes kUpdateSchemes = http::Schemes::kHttpsOrLoopbackHttp;

std::string http_failure(const char* what, const http::Response& r) {
  std::string text = std::string(what) + " HTTP " + std::to_string(r.status);
  if (!r.reason.empty())
    text += " " + r.reason;
  return text + ": " + r.body;
}

}  // namespace

Result<UpdateOffer> parse_update_offer(const std::string& body, const std::string& running) {
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return Error{"the update feed answered something that is not a JSON object"};
  auto text = [&](const char* key, bool required) -> Result<std::string> {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
      if (required)
        return Error{std::string("the update feed's answer has no \"") + key + "\""};
      return std::string();
    }
    if (!it->is_string())
      return Error{std::string("the update feed's \"") + key + "\" is not a text"};
    return it->get<std::string>();
  };
  UpdateOffer offer;
  offer.current_version = running;
  for (auto [key, field, required] :
       {std::tuple{"version", &offer.version, true}, std::tuple{"url", &offer.url, true},
        std::tuple{"signature", &offer.signature, true}, std::tuple{"notes", &offer.notes, false},
        std::tuple{"pub_date", &offer.pub_date, false}}) {
    auto v = text(key, required);
    if (!v)
      return Error{v.error()};
    *field = std::move(*v);
  }
  auto offered = parse_semver(offer.version);
  if (!offered)
    return Error{"the update feed offers " + offered.error()};
  auto current = parse_semver(running);
  if (!current)
    return Error{"the running version " + current.error()};
  if (compare_semver(*offered, *current) <= 0) {
    return Error{"the offered version " + offer.version +
                 " is not newer than the running version " + running};
  }
  if (auto why = http::refused_url(offer.url, kUpdateSchemes))
    return Error{"the update package address is refused: " + *why};
  return offer;
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterOptions& options,
                                                    std::chrono::milliseconds timeout,
                                                    std::shared_ptr<http::Abort> abort) {
  if (options.config.endpoints.empty())
    return Error{"no update feed is configured"};
  std::string last_error;
  // Endpoints are tried in order; the first one that answers decides.
  for (const auto& endpoint : options.config.endpoints) {
    http::Request req;
    req.url = expand_endpoint(endpoint, update_target(), update_arch(), options.current_version);
    req.headers.push_back({"Accept", "application/json"});
    req.connect_timeout = options.connect_timeout;
    req.total_timeout = timeout;
    req.schemes = kUpdateSchemes;
    req.abort = abort;
    auto res = http::perform(req);
    if (!res) {
      last_error = res.error();
      if (abort && abort->triggered())
        break;
      continue;
    }
    if (res->status == 204)
      return std::optional<UpdateOffer>();
    if (res->status != 200)
      return Error{http_failure("update feed", *res)};
    auto offer = parse_update_offer(res->body, options.current_version);
    if (!offer)
      return Error{offer.error()};
    return std::optional<UpdateOffer>(std::move(*offer));
  }
  return Error{last_error};
}

Result<StagedPackage> download_update(const UpdaterOptions& options, const UpdateOffer& offer,
                                      const DownloadProgress& progress,
                                      std::chrono::milliseconds timeout,
                                      std::shared_ptr<http::Abort> abort) {
  // Key and signature first: a bad one costs no download.
  auto key = minisign::decode_public_key(options.config.pubkey);
  if (!key)
    return Error{key.error()};
  auto signature = minisign::decode_signature(offer.signature);
  if (!signature)
    return Error{signature.error()};
  if (signature->key_id != key->key_id) {
    return Error{"the update is signed with key " + minisign::key_id_text(signature->key_id) +
                 ", not with the update key " + minisign::key_id_text(key->key_id)};
  }

  auto staged = StagedPackage::create(options.install_path);
  if (!staged)
    return Error{staged.error()};

  bool started = false;
  std::optional<std::uint64_t> announced;
  auto start = [&] {
    if (started)
      return;
    started = true;
    if (progress)
      progress({DownloadEvent::Kind::Started, announced, 0});
  };

  http::Request req;
  req.url = offer.url;
  req.connect_timeout = options.connect_timeout;
  req.total_timeout = timeout;
  req.schemes = kUpdateSchemes;
  req.abort = abort;
  // Progress is reported from the client's progress callback, which knows the
  // announced length; the sink only writes.
  std::uint64_t reported = 0;
  req.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    if (!started && total && *total > 0)
      announced = total;
    start();
    if (received > reported && progress)
      progress({DownloadEvent::Kind::Progress, std::nullopt, received - reported});
    reported = std::max(reported, received);
  };
  req.body_sink = [&](std::string_view chunk) -> Status {
    return staged->write(chunk.data(), chunk.size());
  };
  auto res = http::perform(req);
  if (!res)
    return Error{"the update download failed: " + res.error()};
  if (!res->success())
    return Error{http_failure("update download", *res)};
  if (announced && staged->size() != *announced) {
    return Error{"the update download ended after " + std::to_string(staged->size()) + " of " +
                 std::to_string(*announced) + " bytes"};
  }
  if (Status s = staged->finish(); !s)
    return Error{s.message()};
  if (Status s = minisign::verify_file(*key, *signature, staged->path()); !s)
    return Error{s.message()};
  start();
  if (progress)
    progress({DownloadEvent::Kind::Finished, std::nullopt, 0});
  return std::move(*staged);
}

}  // namespace shell
