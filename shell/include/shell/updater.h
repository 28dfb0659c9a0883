// The updater: asks the update feed whether a newer version is on offer,
// downloads the offered package beside the install path while reporting
// progress, verifies it, and installs it by renaming it over the executable.
//
// The feed (ours): GET <endpoint> answers 204 for no update, or 200 with
// {"version", "notes", "pub_date", "url", "signature"}, where `signature` is
// Base64 of the package's minisign signature file. An offer is refused unless
// its version is strictly newer than the running one; a package is refused
// unless its signature verifies against the configured key. A refused or
// failed download never touches the install path. Requests go to https URLs
// only, plain http only to the loopback address (test servers).
//
// check_for_update and download_update block: call them off the main thread.
// They may run on any thread; the progress callback runs on the calling
// thread. install_updater_plugin wires them to the pages' "plugin:updater|"
// commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/http.h"
#include "shell/result.h"
#include "shell/staged_package.h"
#include "shell/updater_config.h"

namespace shell {

class App;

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
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // Started: when the server announced one
  std::uint64_t chunk_length = 0;               // Progress
};

using DownloadProgress = std::function<void(const DownloadEvent&)>;

// The feed's 200 answer as an offer: a JSON object with text fields "version",
// "url" and "signature" (and optional "notes", "pub_date"), whose version is
// strictly newer than `running` and whose package address is allowed.
Result<UpdateOffer> parse_update_offer(const std::string& body, const std::string& running);

// No offer (204), an offer that is newer than the running version, or an
// error text: a transport failure, an HTTP status other than 200 and 204
// ("update feed HTTP <code> <reason>: <body>"), a malformed answer, or an
// offer that is not newer.
Result<std::optional<UpdateOffer>> check_for_update(const UpdaterOptions& options,
                                                    std::chrono::milliseconds timeout,
                                                    std::shared_ptr<http::Abort> abort = nullptr);

// Downloads the offer's package into a staged file beside the install path and
// verifies its signature. The staged file is removed on every failure.
Result<StagedPackage> download_update(const UpdaterOptions& options, const UpdateOffer& offer,
                                      const DownloadProgress& progress,
                                      std::chrono::milliseconds timeout,
                                      std::shared_ptr<http::Abort> abort = nullptr);

// Registers "plugin:updater|check", "plugin:updater|download" and
// "plugin:updater|install" on the app: check answers null or
// {rid, currentVersion, version, date, body}; download takes {rid, timeout}
// and sends "updater://download-progress" {rid, event, data} to the calling
// window; install takes {rid} and renames the verified package over the app's
// install path. Blocking work runs on the updater's own thread, which stops
// when the event loop ends.
void install_updater_plugin(App& app);

inline constexpr const char* kDownloadProgressEvent = "updater://download-progress";

}  // namespace shell
