#include "sync/worker.h"

#include <atomic>
#include <charconv>
#include <limits>
#include <utility>

#include "brimcast/api/feature_row.h"
#include "repos/settings.h"
#include "repos/sync.h"
#include "shell/signal_stack.h"
#include "util/log.h"

namespace brimcast::sync::worker {
namespace {

spdlog::logger& log() {
  return util::logger("brimcast_lib::sync::worker");
}

constexpr std::string_view kFeatureEntity = "feature";

// Why the row cannot be sent, or its wire record.
util::Result<api::FeatureRow, std::string> sendable(const repos::sync::OutboxRow& row) {
  if (row.entity_type != kFeatureEntity) {
    return util::unexpected("unknown sync entity_type: " + row.entity_type);
  }
  auto parsed = api::read_feature_row(row.payload_json);
  if (!parsed) {
    return util::unexpected(parsed.error().to_string());
  }
  return std::move(parsed).value();
}

// A signed decimal integer and nothing else; none otherwise.
std::optional<int64_t> parse_epoch(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Result<std::optional<Batch>> next_batch(db::AppDb& db, UnsendableRows& unsendable) {
  auto locked = db.lock();
  db::Connection& conn = locked.conn();
  Batch batch;
  while (true) {
    // Known unsendable rows may sit among the oldest: read as many more as there are.
    const int64_t limit = kBatchLimit + static_cast<int64_t>(unsendable.size());
    auto rows = repos::sync::read_outbox_batch(conn, limit);
    if (!rows) {
      return util::unexpected(rows.error().to_string());
    }
    batch = Batch{};
    bool found_unsendable = false;
    for (const auto& row : *rows) {
      if (static_cast<int64_t>(batch.ids.size()) == kBatchLimit) {
        break;
      }
      if (unsendable.contains(row.id)) {
        continue;
      }
      auto record = sendable(row);
      if (!record) {
        log().warn("sync worker: {}", record.error());
        auto noted = db::execute(conn, "UPDATE sync_outbox SET last_error = ?2 WHERE id = ?1",
                                 std::string_view(row.id), std::string_view(record.error()));
        if (!noted) {
          return util::unexpected(noted.error().to_string());
        }
        unsendable.insert(row.id);
        found_unsendable = true;
        continue;
      }
      batch.ids.push_back(row.id);
      batch.request.features.push_back(std::move(record).value());
    }
    const bool full = static_cast<int64_t>(batch.ids.size()) == kBatchLimit;
    const bool outbox_read_to_end = static_cast<int64_t>(rows->size()) < limit;
    // Rows newly found unsendable took places in this read: read again past them.
    if (full || outbox_read_to_end || !found_unsendable) {
      break;
    }
  }
  if (batch.ids.empty()) {
    return std::optional<Batch>();
  }
  return std::optional<Batch>(std::move(batch));
}

Result<void> on_success(db::AppDb& db, const std::vector<std::string>& ids) {
  auto locked = db.lock();
  db::Connection& conn = locked.conn();
  const int64_t now = conn.clock().now_utc();
  if (!ids.empty()) {
    std::string sql = "DELETE FROM sync_outbox WHERE id IN (";
    for (size_t i = 0; i < ids.size(); ++i) {
      sql += i == 0 ? "?" : ", ?";
    }
    sql += ")";
    auto stmt = conn.prepare(sql);
    if (!stmt) {
      return util::unexpected(stmt.error().to_string());
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      if (auto bound = stmt->bind(static_cast<int>(i + 1), std::string_view(ids[i])); !bound) {
        return util::unexpected(bound.error().to_string());
      }
    }
    if (auto ran = stmt->run(); !ran) {
      return util::unexpected(ran.error().to_string());
    }
  }
  auto state = db::execute(conn,
                           "UPDATE sync_state SET status = 'ok', last_success_at_utc = ?1, "
                           "last_attempt_at_utc = ?1, consecutive_failures = 0 WHERE id = 1",
                           now);
  if (!state) {
    return util::unexpected(state.error().to_string());
  }
  auto streak = repos::settings::set_setting_conn(conn, kFirstFailureKey, "");
  if (!streak) {
    return util::unexpected(streak.error().to_string());
  }
  return {};
}

Result<void> on_failure(db::AppDb& db, const std::vector<std::string>& ids,
                        std::string_view error) {
  auto locked = db.lock();
  db::Connection& conn = locked.conn();
  const int64_t now = conn.clock().now_utc();
  for (const auto& id : ids) {
    auto counted = db::execute(
        conn,
        "UPDATE sync_outbox SET attempt_count = attempt_count + 1, last_error = ?2 WHERE id = ?1",
        std::string_view(id), error);
    if (!counted) {
      return util::unexpected(counted.error().to_string());
    }
  }
  auto state = repos::sync::get_sync_state(conn);
  if (!state) {
    return util::unexpected(state.error().to_string());
  }
  int64_t streak_start = now;
  if (state->consecutive_failures == 0) {
    auto written = repos::settings::set_setting_conn(conn, kFirstFailureKey, std::to_string(now));
    if (!written) {
      return util::unexpected(written.error().to_string());
    }
  } else {
    auto stored = repos::settings::get_setting_conn(conn, kFirstFailureKey);
    if (!stored) {
      return util::unexpected(stored.error().to_string());
    }
    if (*stored) {
      streak_start = parse_epoch(**stored).value_or(now);
    }
  }
  const int32_t failures = state->consecutive_failures == std::numeric_limits<int32_t>::max()
                               ? state->consecutive_failures
                               : state->consecutive_failures + 1;
  // Saturating: a streak start far in the past (or future) must not overflow.
  int64_t elapsed = 0;
  if (__builtin_sub_overflow(now, streak_start, &elapsed)) {
    elapsed = streak_start < 0 ? std::numeric_limits<int64_t>::max()
                               : std::numeric_limits<int64_t>::min();
  }
  std::string_view status = "never";
  if (failures >= kFailingAfterFailures || elapsed >= kFailingAfterSeconds) {
    status = "failing";
  } else if (state->last_success_at_utc) {
    status = "ok";
  }
  auto updated = db::execute(conn,
                             "UPDATE sync_state SET last_attempt_at_utc = ?1, "
                             "consecutive_failures = ?2, status = ?3 WHERE id = 1",
                             now, failures, status);
  if (!updated) {
    return util::unexpected(updated.error().to_string());
  }
  return {};
}

std::chrono::steady_clock::time_point next_pass_at(std::chrono::steady_clock::time_point due,
                                                   std::chrono::steady_clock::time_point now,
                                                   std::chrono::steady_clock::duration period) {
  const auto next = due + period;
  return next <= now ? now : next;
}

// --- Worker ----------------------------------------------------------------------

Worker::Worker(std::shared_ptr<db::AppDb> db, std::string device_id, Options options)
    : db_(std::move(db)), device_id_(std::move(device_id)), options_(options) {}

Worker::~Worker() {
  stop();
}

void Worker::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable() || stopping_) {
    return;
  }
  thread_ = std::thread([this] {
    (void)shell::use_alternate_signal_stack();
    loop();
  });
}

void Worker::stop() {
  abort_->trigger();
  {
    // A batch that took its turn before the trigger uploads under its own abort.
    std::lock_guard lock(turns_);
    if (upload_abort_) {
      upload_abort_->trigger();
    }
  }
  std::vector<RequestThread> requests;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    requests.swap(requests_);
  }
  wake_.notify_all();
  const auto self = std::this_thread::get_id();
  if (thread_.joinable()) {
    if (thread_.get_id() == self) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  for (auto& r : requests) {
    if (r.thread.get_id() == self) {
      r.thread.detach();
    } else if (r.thread.joinable()) {
      r.thread.join();
    }
  }
}

void Worker::loop() {
  auto due = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait_until(lock, due, [this] { return stopping_; });
    if (stopping_) {
      return;
    }
    lock.unlock();
    if (auto pass = run_once(); !pass) {
      log().warn("sync worker: {}", pass.error());
    }
    lock.lock();
    due = next_pass_at(due, std::chrono::steady_clock::now(), options_.period);
  }
}

Result<void> Worker::run_once() {
  auto base = repos::settings::get_setting(*db_, repos::settings::kApiBaseUrlKey);
  if (!base) {
    return util::unexpected(base.error().to_string());
  }
  const std::string base_url = base->value_or("");
  if (!client::is_configured(base_url)) {
    return {};
  }
  client::Options request = request_options();
  while (true) {
    const auto [turn, upload_abort] = take_batch_turn();
    if (abort_->triggered()) {
      return {};
    }
    UTIL_TRY(auto batch, next_batch(*db_, unsendable_));
    if (!batch) {
      return {};
    }
    request.abort = upload_abort;
    auto uploaded = client::post_batch(base_url, device_id_, batch->request, request);
    if (abort_->triggered()) {
      // Stopped mid-request: the server was not at fault, so nothing is counted.
      return util::unexpected(std::string("stopped before the upload finished"));
    }
    if (upload_abort->triggered()) {
      // A withdrawal took the upload's place; its rows are gone once it has run,
      // and whatever is queued after it goes in the next turn.
      continue;
    }
    if (uploaded) {
      UTIL_TRY_VOID(on_success(*db_, batch->ids));
      continue;
    }
    UTIL_TRY_VOID(on_failure(*db_, batch->ids, uploaded.error()));
    return util::unexpected(uploaded.error());
  }
}

Worker::Turn::Turn(Turn&& other) noexcept
    : worker_(std::exchange(other.worker_, nullptr)), running_(other.running_) {}

Worker::Turn::~Turn() {
  if (worker_ == nullptr) {
    return;
  }
  {
    std::lock_guard lock(worker_->turns_);
    worker_->*running_ = false;
  }
  worker_->turn_over_.notify_all();
}

Worker::Turn Worker::hold_uploads() {
  std::unique_lock lock(turns_);
  ++withdrawals_waiting_;
  if (batch_running_) {
    upload_abort_->trigger();
  }
  turn_over_.wait(lock, [this] { return !batch_running_ && !withdrawal_running_; });
  --withdrawals_waiting_;
  withdrawal_running_ = true;
  return Turn(this, &Worker::withdrawal_running_);
}

std::pair<Worker::Turn, std::shared_ptr<shell::http::Abort>> Worker::take_batch_turn() {
  std::unique_lock lock(turns_);
  turn_over_.wait(lock, [this] {
    return !batch_running_ && !withdrawal_running_ && withdrawals_waiting_ == 0;
  });
  batch_running_ = true;
  upload_abort_ = std::make_shared<shell::http::Abort>();
  return {Turn(this, &Worker::batch_running_), upload_abort_};
}

client::Options Worker::request_options() const {
  return client::Options{abort_, options_.connect_timeout, options_.total_timeout};
}

void Worker::reap_finished_requests() {
  for (auto it = requests_.begin(); it != requests_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = requests_.erase(it);
    } else {
      ++it;
    }
  }
}

void Worker::run_request(std::function<void(const client::Options&)> job) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      reap_finished_requests();
      auto done = std::make_shared<std::atomic<bool>>(false);
      requests_.push_back(
          RequestThread{std::thread([job = std::move(job), options = request_options(), done] {
                          (void)shell::use_alternate_signal_stack();
                          job(options);
                          done->store(true);
                        }),
                        done});
      return;
    }
  }
  job(request_options());
}

std::shared_ptr<Worker> spawn(std::shared_ptr<db::AppDb> db, std::string device_id,
                              Options options) {
  auto worker = std::make_shared<Worker>(std::move(db), std::move(device_id), options);
  worker->start();
  return worker;
}

}  // namespace brimcast::sync::worker
