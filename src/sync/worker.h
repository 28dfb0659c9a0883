// The sync worker: drains the outbox to the cloud API, oldest rows first in batches
// of 200, and keeps the single sync-state row ("never", "ok", "failing") up to date.
// A pass runs at start and then every period; overdue passes (after a suspend, or a
// pass that overran) collapse into one. Nothing happens while the base URL setting
// is blank.
//
// Requests never run on the runtime's threads: the worker owns a thread for its
// passes, and the cloud commands (withdrawal, founder reservation) run their
// requests on threads it starts too, so that stop() ends every cloud request at
// once and joins them. Uploads and a withdrawal are serialised by hold_uploads(),
// and a withdrawal goes first: once one asks, the batch in flight is aborted (its
// rows are about to be deleted, so nothing of it is counted) and no further batch
// starts until the withdrawal is done, so it waits for no upload.
//
// Threading: the free functions take the AppDb lock for their own duration and may
// run on any thread. Worker methods may be called from any thread; stop() blocks
// until the worker's threads have ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brimcast/api/sync_batch_request.h"
#include "db/app_db.h"
#include "sync/client.h"
#include "util/result.h"

namespace brimcast::sync::worker {

inline constexpr int64_t kBatchLimit = 200;
inline constexpr std::chrono::seconds kPeriod{300};
// A failure streak turns the status "failing" at this many failures in a row…
inline constexpr int32_t kFailingAfterFailures = 5;
// …or once it has lasted this long (seconds).
inline constexpr int64_t kFailingAfterSeconds = 86'400;

inline constexpr std::string_view kFirstFailureKey = "sync.first_failure_at_utc";

using Error = std::string;
template <typename T>
using Result = util::Result<T, Error>;

// One batch between reading and bookkeeping: outbox ids and rows in the same order.
struct Batch {
  std::vector<std::string> ids;
  api::SyncBatchRequest request;
};

// Outbox rows that cannot be sent (an unknown entity type, a payload that is not a
// feature row). They keep their place in the outbox with the reason in `last_error`;
// the worker remembers their ids for the life of the process and reads past them.
using UnsendableRows = std::unordered_set<std::string>;

// Up to 200 sendable rows, oldest first; none when there is nothing to send. Rows
// found unsendable are recorded (in `unsendable` and in their `last_error`) and
// logged, and the batch is filled from the rows after them.
Result<std::optional<Batch>> next_batch(db::AppDb& db, UnsendableRows& unsendable);

// Bookkeeping after an accepted batch: deletes its rows, status "ok", streak reset.
Result<void> on_success(db::AppDb& db, const std::vector<std::string>& ids);

// Bookkeeping after a failed upload: counts the attempt on each row with the error,
// extends the failure streak and derives the status.
Result<void> on_failure(db::AppDb& db, const std::vector<std::string>& ids, std::string_view error);

// When the pass after one that was due at `due` runs: one period later, or at once
// (`now`) when that moment has already passed — however many periods were missed.
std::chrono::steady_clock::time_point next_pass_at(std::chrono::steady_clock::time_point due,
                                                   std::chrono::steady_clock::time_point now,
                                                   std::chrono::steady_clock::duration period);

struct Options {
  std::chrono::steady_clock::duration period = kPeriod;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(60)};
};

class Worker {
 public:
  Worker(std::shared_ptr<db::AppDb> db, std::string device_id, Options options = {});
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts the pass thread (first pass at once). Once only.
  void start();
  // Aborts every cloud request in flight, ends the passes and joins every thread of
  // the worker. Later passes and requests fail at once. Idempotent.
  void stop();

  // One pass, as the thread runs it: drains the outbox batch after batch, ends at
  // the first failed upload (after its bookkeeping) or any store error.
  Result<void> run_once();

  // The device id loaded at start-up.
  const std::string& device_id() const { return device_id_; }

  // A turn of the uploads (one batch: its upload and its bookkeeping) or of a
  // withdrawal; it ends when this goes.
  class Turn {
   public:
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

   private:
    friend class Worker;
    Turn(Worker* worker, bool Worker::*running) : worker_(worker), running_(running) {}
    Worker* worker_;
    bool Worker::*running_;
  };

  // Keeps batches from starting while held. It aborts the upload in flight and
  // waits for that batch to give up its turn (at once: no bookkeeping follows an
  // aborted upload), and no batch starts after it was asked for: the worker's next
  // batch waits until the hold is gone.
  Turn hold_uploads();

  // Runs `job` on a thread of its own, handing it the request options (time-outs and
  // the worker's abort). After stop() the job runs on the caller's thread and its
  // requests fail at once.
  void run_request(std::function<void(const client::Options&)> job);

  client::Options request_options() const;

 private:
  void loop();
  void reap_finished_requests();
  // Waits until no batch and no withdrawal runs and no withdrawal is waiting; the
  // batch's upload is to use the abort it comes with.
  std::pair<Turn, std::shared_ptr<shell::http::Abort>> take_batch_turn();

  std::shared_ptr<db::AppDb> db_;
  const std::string device_id_;
  const Options options_;
  const std::shared_ptr<shell::http::Abort> abort_ = std::make_shared<shell::http::Abort>();

  // Whose turn it is: batches take turns with each other and with withdrawals,
  // and a waiting withdrawal comes before the next batch.
  std::mutex turns_;
  std::condition_variable turn_over_;
  int withdrawals_waiting_ = 0;      // guarded by turns_
  bool batch_running_ = false;       // guarded by turns_
  bool withdrawal_running_ = false;  // guarded by turns_
  // The running batch's own abort, triggered by a withdrawal or by stop().
  std::shared_ptr<shell::http::Abort> upload_abort_;  // guarded by turns_
  UnsendableRows unsendable_;                         // touched during a batch's turn only

  std::mutex mutex_;  // guards what follows
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
  struct RequestThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<RequestThread> requests_;
};

// Makes the worker and starts its passes; the setup hook calls it once with the
// device id it loaded and hands the worker to the shell's managed state.
std::shared_ptr<Worker> spawn(std::shared_ptr<db::AppDb> db, std::string device_id,
                              Options options = {});

}  // namespace brimcast::sync::worker
