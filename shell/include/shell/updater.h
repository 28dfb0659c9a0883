// The updater: asks the update feed whether a newer version is on offer,
// downloads the offered package beside the install path while reporting
// progress, verifies it, and installs it by renaming it over the executable.
//
// The feed (ours): GET <endpoint> answers 204 for no update, or 200 with
// {"version", "notes", "pub_date", "url", "signature"}, where `signature` is
// Base64 of the package's minisign signature file. An offer that is not newer
// than the running version is no update. A package is refused unless the
// signature is made with the configured key, its trusted comment names exactly
// this offer and machine ("brimcast 0.2.0 linux x86_64", checked before the
// download starts, so an old signed package cannot come back under a newer
// number), the signature verifies over the downloaded bytes, and the file is an
// executable for this machine. A download is bounded by its announced length
// and a ceiling, and by the free space beside the install path (one of no
// announced length stops before less than kKeepFreeBytes would be left). A
// refused or failed download never touches the install path and leaves no file
// behind. Progress is reported paced (see ProgressPacer), and texts from the feed
// or the package server reach error messages bounded (see bounded_outside_text).
// Requests follow the build's scheme rule (https only in a shipped build).
//
// check_for_update and download_update block: call them off the main thread.
// They may run on any thread; the progress callback runs on the calling
// thread. install_updater_plugin wires them to the pages' "plugin:updater|"
// commands.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/http.h"
#include "shell/result.h"
#include "shell/staged_package.h"
#include "shell/updater_config.h"

namespace shell {

class App;

// The largest package a download accepts: ample for one executable, and far
// below what would fill a disk.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;
// The largest answer the feed may give: an offer is a few hundred bytes and its
// notes, so a hostile feed costs at most this much memory.
inline constexpr std::uint64_t kMaxOfferBytes = 1024 * 1024;
// Release notes beyond this many bytes are cut, ending with "…".
inline constexpr std::size_t kMaxNotesBytes = 64 * 1024;

// What a download of no announced length leaves free in the install path's file
// system: it stops before the free space would drop below this.
inline constexpr std::uint64_t kKeepFreeBytes = 64ull * 1024 * 1024;

struct UpdateOffer {
  std::string current_version;  // the running version the feed was asked with
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // Base64 of the signature file
};

struct UpdaterOptions {
  UpdaterConfig config;
  std::string current_version;
  std::filesystem::path install_path;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // Which URLs the feed, the package and its redirects may be at.
  http::Schemes schemes = http::build_schemes();
  // A package larger than this is refused (tests lower it).
  std::uint64_t max_package_bytes = kMaxPackageBytes;
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // Started: when the server announced one
  std::uint64_t chunk_length = 0;               // Progress
};

using DownloadProgress = std::function<void(const DownloadEvent&)>;

// The feed's 200 answer as an offer: a JSON object with text fields "version",
// "url" and "signature" (and optional "notes", "pub_date"), where the version
// and `running` are semantic versions. An answer nested deeper than outside JSON
// may be is refused unread; notes are cut to kMaxNotesBytes.
Result<UpdateOffer> parse_update_offer(const std::string& body, const std::string& running);

// Whether the offered version is strictly newer than the running one it was
// asked with (false when either does not parse).
bool offers_newer_version(const UpdateOffer& offer);

// What a release's signature must carry as its trusted comment:
// "<package> <version> <target> <arch>", e.g. "brimcast 0.2.0 linux x86_64".
std::string release_comment(std::string_view package, std::string_view version,
                            std::string_view target, std::string_view arch);

// No offer (204, or an offer not newer than the running version, which is
// logged), an offer that is newer, or an error text: a transport failure, an
// HTTP status other than 200 and 204 ("update feed HTTP <code> <reason>:
// <body>"), a malformed answer, or a package address the scheme rule refuses.
Result<std::optional<UpdateOffer>> check_for_update(const UpdaterOptions& options,
                                                    std::chrono::milliseconds timeout,
                                                    std::shared_ptr<http::Abort> abort = nullptr);

// Checks the signature's key, algorithm and trusted comment and that the
// previous program can be kept beside the install path, then downloads the
// offer's package into a staged file beside the install path, verifies the
// signature over its bytes and checks that it is an executable for this
// machine. The staged file is removed on every failure.
Result<StagedPackage> download_update(const UpdaterOptions& options, const UpdateOffer& offer,
                                      const DownloadProgress& progress,
                                      std::chrono::milliseconds timeout,
                                      std::shared_ptr<http::Abort> abort = nullptr);

// Registers "plugin:updater|check", "plugin:updater|download" and
// "plugin:updater|install" on the app: check answers null or
// {rid, currentVersion, version, date, body}; download takes {rid, timeout}
// and sends "updater://download-progress" {rid, event, data} to the calling
// window; install takes {rid} and renames the verified package over the app's
// install path. At most one downloaded package is kept at a time. Blocking work
// runs on the updater's own thread, which stops when the event loop ends.
void install_updater_plugin(App& app);

inline constexpr const char* kDownloadProgressEvent = "updater://download-progress";

}  // namespace shell
