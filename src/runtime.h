// Runtime: the asynchronous runtime of the process — an Asio io_context on worker
// threads for tasks and timers (the capture tick, the asynchronous commands) and a
// thread pool for blocking work (scoring). It runs from construction until
// destruction, which stops both and joins their threads.
//
// Thread-safe: any thread may post to tasks() or blocking(); stop() is for the
// owning thread, never a task.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <functional>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace brimcast {

class Runtime {
 public:
  explicit Runtime(int task_threads = 2, int blocking_threads = 2);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& tasks() { return tasks_; }
  asio::thread_pool& blocking() { return blocking_; }
  // Runs `task` on one of the task threads.
  void spawn(std::function<void()> task);
  // Stops both and joins their threads: tasks under way finish, queued ones and
  // pending timers never run. Idempotent; the destructor calls it.
  void stop();

 private:
  asio::io_context tasks_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  // Counts the pool's threads down as each begins its first job.
  std::shared_ptr<std::latch> pool_begun_;
  bool stopped_ = false;
};

}  // namespace brimcast
