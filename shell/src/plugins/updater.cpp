// The pages' updater commands over check_for_update / download_update: the
// blocking work runs on one thread of the updater's own, in the order asked, so
// offers and staged packages are only ever touched there.
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "shell/app.h"
#include "shell/signal_stack.h"
#include "shell/updater.h"

namespace shell {

namespace {

constexpr std::chrono::milliseconds kDefaultCheckTimeout{30'000};
constexpr std::chrono::milliseconds kDefaultDownloadTimeout{120'000};
constexpr std::chrono::milliseconds kLongestTimeout{std::chrono::minutes(30)};

// The page's time-out in milliseconds: absent, not a number or less than one
// millisecond means the fallback (a time-out of 0 would be none at all); more than
// the longest is the longest. A number no millisecond count can hold (1e300) is
// refused before it is converted.
Result<std::chrono::milliseconds> timeout_arg(const Invocation& inv,
                                              std::chrono::milliseconds fallback) {
  auto it = inv.args.find("timeout");
  if (it == inv.args.end() || !it->is_number())
    return fallback;
  const double ms = it->get<double>();
  constexpr double kBeyond = 9.2e18;  // below 2^63, the milliseconds type's end
  if (!(std::abs(ms) < kBeyond))
    return Error{invalid_args_text(inv.cmd, "timeout",
                                   std::string("invalid value: ") +
                                       (it->is_number_float() ? "floating point `" : "integer `") +
                                       it->dump() + "`, expected milliseconds")};
  if (ms < 1)
    return fallback;
  return std::min(std::chrono::milliseconds(static_cast<long long>(ms)), kLongestTimeout);
}

std::optional<std::uint64_t> rid_arg(const nlohmann::json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned())
    return std::nullopt;
  return it->get<std::uint64_t>();
}

const char* event_name(DownloadEvent::Kind kind) {
  switch (kind) {
    case DownloadEvent::Kind::Started:
      return "Started";
    case DownloadEvent::Kind::Progress:
      return "Progress";
    case DownloadEvent::Kind::Finished:
      break;
  }
  return "Finished";
}

class UpdaterService {
 public:
  UpdaterService(App& app, UpdaterOptions options)
      : app_(app), options_(std::move(options)), thread_([this] { work(); }) {}
  ~UpdaterService() { stop(); }

  // Aborts a request in flight, drops what is queued (their replies answer
  // that they were dropped) and joins the thread.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        return;
      stopping_ = true;
      jobs_.clear();
    }
    abort_->trigger();
    wake_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }

  void post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;  // the job's reply is dropped, which answers the page
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }

  void check(const Invocation& inv, const Reply& reply) {
    auto given = timeout_arg(inv, kDefaultCheckTimeout);
    if (!given)
      return reply.error(given.error());
    post([this, timeout = *given, reply] {
      auto found = check_for_update(options_, timeout, abort_);
      if (!found) {
        detail::log().warn("update check failed: {}", found.error());
        reply.error(found.error());
        return;
      }
      if (!*found) {
        reply.ok(nullptr);
        return;
      }
      const std::uint64_t rid = next_rid_++;
      const UpdateOffer& offer = **found;
      nlohmann::ordered_json answer = {{"rid", rid},
                                       {"currentVersion", offer.current_version},
                                       {"version", offer.version},
                                       {"date", offer.pub_date},
                                       {"body", offer.notes}};
      // Older offers go, except one already downloaded: its install may be
      // the next job.
      std::erase_if(offers_, [](const auto& kv) { return !kv.second.staged; });
      offers_.emplace(rid, Entry{**found, std::nullopt});
      reply.ok(std::move(answer));
    });
  }

  void download(const Invocation& inv, const Reply& reply) {
    auto rid = rid_arg(inv.args);
    auto given = timeout_arg(inv, kDefaultDownloadTimeout);
    if (!given)
      return reply.error(given.error());
    std::string label = inv.label;
    post([this, rid, timeout = *given, label, reply] {
      auto it = rid ? offers_.find(*rid) : offers_.end();
      if (it == offers_.end()) {
        reply.error("the update is no longer on offer; check again");
        return;
      }
      auto emit = [&](const DownloadEvent& e) {
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        if (e.kind == DownloadEvent::Kind::Started && e.content_length)
          data["contentLength"] = *e.content_length;
        if (e.kind == DownloadEvent::Kind::Progress)
          data["chunkLength"] = e.chunk_length;
        nlohmann::ordered_json payload = {
            {"rid", *rid}, {"event", event_name(e.kind)}, {"data", std::move(data)}};
        if (Status s = app_.emit_to(label, kDownloadProgressEvent, payload); !s)
          detail::log().debug("update progress not delivered: {}", s.message());
      };
      // One staged package at a time: a new download drops every other offer
      // and whatever was downloaded before.
      std::erase_if(offers_, [&](const auto& kv) { return kv.first != *rid; });
      it->second.staged.reset();
      auto staged = download_update(options_, it->second.offer, emit, timeout, abort_);
      if (!staged) {
        detail::log().warn("update download failed: {}", staged.error());
        reply.error(staged.error());
        return;
      }
      it->second.staged.emplace(std::move(*staged));
      reply.ok(nullptr);
    });
  }

  void install(const Invocation& inv, const Reply& reply) {
    auto rid = rid_arg(inv.args);
    post([this, rid, reply] {
      auto it = rid ? offers_.find(*rid) : offers_.end();
      if (it == offers_.end() || !it->second.staged) {
        reply.error("the update has not been downloaded");
        return;
      }
      Status s = it->second.staged->install();
      if (!s) {
        detail::log().error("update install failed: {}", s.message());
        offers_.erase(it);
        reply.error(s.message());
        return;
      }
      detail::log().info("update {} installed at {}", it->second.offer.version,
                         options_.install_path.string());
      offers_.erase(it);
      reply.ok(nullptr);
    });
  }

 private:
  struct Entry {
    UpdateOffer offer;
    std::optional<StagedPackage> staged;
  };

  void work() {
    // This thread reads the feed's answer: if it ever crashes, the marker is written.
    (void)use_alternate_signal_stack();
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
          break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
    // Staged files that were never installed go with the thread.
    offers_.clear();
  }

  App& app_;
  const UpdaterOptions options_;
  std::shared_ptr<http::Abort> abort_ = std::make_shared<http::Abort>();
  // Touched on the updater's thread only.
  std::map<std::uint64_t, Entry> offers_;
  std::uint64_t next_rid_ = 1;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

void install_updater_plugin(App& app) {
  UpdaterOptions options;
  options.config = app.config().updater;
  options.current_version = app.config().version;
  options.install_path = app.install_path();
  auto service = std::make_shared<UpdaterService>(app, std::move(options));
  app.register_plugin_command("plugin:updater|check", [service](const Invocation& inv, Reply r) {
    service->check(inv, r);
    return true;
  });
  app.register_plugin_command("plugin:updater|download", [service](const Invocation& inv, Reply r) {
    service->download(inv, r);
    return true;
  });
  app.register_plugin_command("plugin:updater|install", [service](const Invocation& inv, Reply r) {
    service->install(inv, r);
    return true;
  });
  app.on_loop_end([service] { service->stop(); });
}

}  // namespace shell
