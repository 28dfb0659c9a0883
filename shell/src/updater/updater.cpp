#include "shell/updater.h"

#include <nlohmann/json.hpp>

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "brimcast/api/bounded_json.h"
#include "core/log.h"
#include "shell/elf_check.h"
#include "shell/minisign.h"
#include "shell/outside_text.h"
#include "shell/progress_pacer.h"
#include "shell/semver.h"

namespace shell {

namespace {

std::string http_failure(const char* what, const http::Response& r) {
  std::string text = std::string(what) + " HTTP " + std::to_string(r.status);
  if (!r.reason.empty())
    text += " " + r.reason;
  return text + ": " + http::answer_text(r);
}

// Release notes past the ceiling end with "…" at a character boundary (the reader
// hands over valid UTF-8 only).
std::string bounded_notes(std::string notes) {
  if (notes.size() <= kMaxNotesBytes)
    return notes;
  const std::string_view ellipsis = "\u2026";
  size_t end = kMaxNotesBytes - ellipsis.size();
  while (end > 0 && (static_cast<unsigned char>(notes[end]) & 0xC0) == 0x80)
    --end;
  notes.resize(end);
  notes += ellipsis;
  return notes;
}

}  // namespace

Result<UpdateOffer> parse_update_offer(const std::string& body, const std::string& running) {
  auto read = api::json::read_bounded<nlohmann::json>(body);
  if (!read && read.error().category == api::JsonError::Category::kTooDeep)
    return Error{"the update feed's answer is " + api::json::nested_too_deep_text()};
  if (!read || !read->is_object())
    return Error{"the update feed answered something that is not a JSON object"};
  const nlohmann::json& j = *read;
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
  offer.notes = bounded_notes(std::move(offer.notes));
  if (auto offered = parse_semver(offer.version); !offered)
    return Error{"the update feed offers " + offered.error()};
  if (auto current = parse_semver(running); !current)
    return Error{"the running version " + current.error()};
  return offer;
}

bool offers_newer_version(const UpdateOffer& offer) {
  auto offered = parse_semver(offer.version);
  auto current = parse_semver(offer.current_version);
  return offered && current && compare_semver(*offered, *current) > 0;
}

std::string release_comment(std::string_view package, std::string_view version,
                            std::string_view target, std::string_view arch) {
  std::string comment(package);
  for (std::string_view word : {version, target, arch}) {
    comment += ' ';
    comment += word;
  }
  return comment;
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
    req.schemes = options.schemes;
    req.abort = abort;
    req.max_body_bytes = kMaxOfferBytes;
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
    // A feed that lags behind (or offers a step back) has nothing for this user.
    if (!offers_newer_version(*offer)) {
      detail::log().info(
          "the update feed offers {}, not newer than the running version {}: no update",
          offer->version, options.current_version);
      return std::optional<UpdateOffer>();
    }
    if (auto why = http::refused_url(offer->url, options.schemes))
      return Error{"the update package address is refused: " + *why};
    return std::optional<UpdateOffer>(std::move(*offer));
  }
  return Error{last_error};
}

namespace {

Result<std::uint64_t> free_space(const std::filesystem::path& dir) {
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) != 0) {
    return Error{"could not read the free space in " + dir.string() + ": " + std::strerror(errno)};
  }
  return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

std::string no_room(const std::filesystem::path& dir, const std::string& why) {
  return "not enough free space in " + dir.string() + " for the update: " + why;
}

// The announced package must fit in the install path's file system.
Status check_free_space(const std::filesystem::path& dir, std::uint64_t announced) {
  auto available = free_space(dir);
  if (!available)
    return Status::error(available.error());
  if (announced > *available) {
    return Status::error(no_room(dir, std::to_string(announced) + " bytes announced, " +
                                          std::to_string(*available) + " bytes free"));
  }
  return Status::ok();
}

// A download of no announced length may use the free space only down to
// kKeepFreeBytes. The free space is read again whenever the bytes taken since the
// last reading would cross that line, and every kFreeSpaceRecheckBytes, so what
// others write meanwhile counts too.
class FreeSpaceBudget {
 public:
  explicit FreeSpaceBudget(std::filesystem::path dir) : dir_(std::move(dir)) {}

  Status take(std::uint64_t bytes) {
    if (!read_ || bytes > allowance_ || since_read_ >= kFreeSpaceRecheckBytes) {
      auto available = free_space(dir_);
      if (!available)
        return Status::error(available.error());
      read_ = true;
      free_ = *available;
      allowance_ = free_ > kKeepFreeBytes ? free_ - kKeepFreeBytes : 0;
      since_read_ = 0;
    }
    if (bytes > allowance_) {
      return Status::error(no_room(dir_, std::to_string(taken_) + " bytes received, " +
                                             std::to_string(free_) + " bytes free, " +
                                             std::to_string(kKeepFreeBytes / (1024 * 1024)) +
                                             " MiB must stay free"));
    }
    allowance_ -= bytes;
    since_read_ += bytes;
    taken_ += bytes;
    return Status::ok();
  }

 private:
  static constexpr std::uint64_t kFreeSpaceRecheckBytes = 4 * 1024 * 1024;

  std::filesystem::path dir_;
  bool read_ = false;
  std::uint64_t free_ = 0;
  std::uint64_t allowance_ = 0;
  std::uint64_t since_read_ = 0;
  std::uint64_t taken_ = 0;
};

}  // namespace

Result<StagedPackage> download_update(const UpdaterOptions& options, const UpdateOffer& offer,
                                      const DownloadProgress& progress,
                                      std::chrono::milliseconds timeout,
                                      std::shared_ptr<http::Abort> abort) {
  // Key, algorithm and the signed words first: a package signed for another
  // version or machine, or in a form we do not take, costs no download.
  auto key = minisign::decode_public_key(options.config.pubkey);
  if (!key)
    return Error{key.error()};
  auto signature = minisign::decode_signature(offer.signature);
  if (!signature)
    return Error{signature.error()};
  if (Status s = minisign::verify_trusted_comment(*key, *signature); !s)
    return Error{s.message()};
  const std::string expected =
      release_comment(options.config.package_name, offer.version, update_target(), update_arch());
  if (signature->trusted_comment != expected) {
    return Error{"the update is signed as " + bounded_outside_text(signature->trusted_comment) +
                 ", not as " + expected};
  }

  // An install that would fail at its end fails before the download.
  if (Status s = check_previous_program_place(options.install_path); !s)
    return Error{s.message()};

  const std::filesystem::path dir = options.install_path.has_parent_path()
                                        ? options.install_path.parent_path()
                                        : std::filesystem::path(".");
  // Made once the answer's headers are in and its length has passed the checks.
  std::optional<StagedPackage> staged;
  bool started = false;
  std::optional<std::uint64_t> announced;
  std::optional<ProgressPacer> pacer;
  FreeSpaceBudget budget(dir);
  auto start = [&] {
    if (started)
      return;
    started = true;
    const auto total = announced && *announced > 0 ? announced : std::nullopt;
    pacer.emplace(total);
    if (progress)
      progress({DownloadEvent::Kind::Started, total, 0});
  };
  auto report = [&](std::optional<std::uint64_t> length) {
    if (progress && length)
      progress({DownloadEvent::Kind::Progress, std::nullopt, *length});
  };

  http::Request req;
  req.url = offer.url;
  req.connect_timeout = options.connect_timeout;
  req.total_timeout = timeout;
  req.schemes = options.schemes;
  req.abort = abort;
  req.max_body_bytes = options.max_package_bytes;
  req.on_body_start = [&](std::optional<std::uint64_t> length) -> Status {
    if (length) {
      if (Status s = check_free_space(dir, *length); !s)
        return s;
    }
    auto made = StagedPackage::create(options.install_path);
    if (!made)
      return Status::error(made.error());
    staged.emplace(std::move(*made));
    announced = length;
    start();
    return Status::ok();
  };
  req.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
    report(pacer->on_received(received, ProgressPacer::Clock::now()));
  };
  req.body_sink = [&](std::string_view chunk) -> Status {
    if (!announced) {
      if (Status s = budget.take(chunk.size()); !s)
        return s;
    }
    return staged->write(chunk.data(), chunk.size());
  };
  auto res = http::perform(req);
  if (!res)
    return Error{"the update download failed: " + res.error()};
  if (!res->success())
    return Error{http_failure("update download", *res)};
  if (!staged)
    return Error{"the update download brought no package"};
  if (announced && staged->size() != *announced) {
    return Error{"the update download ended after " + std::to_string(staged->size()) + " of " +
                 std::to_string(*announced) + " bytes"};
  }
  report(pacer->flush());
  if (Status s = staged->finish(); !s)
    return Error{s.message()};
  if (Status s = minisign::verify_file(*key, *signature, staged->path()); !s)
    return Error{s.message()};
  if (Status s = check_elf_for_this_machine(staged->path()); !s)
    return Error{s.message()};
  if (progress)
    progress({DownloadEvent::Kind::Finished, std::nullopt, 0});
  return std::move(*staged);
}

}  // namespace shell
