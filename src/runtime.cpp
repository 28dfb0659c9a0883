#include "runtime.h"

#include <asio/post.hpp>

#include "shell/signal_stack.h"
#include "util/log.h"

namespace brimcast {

Runtime::Runtime(int task_threads, int blocking_threads)
    : work_(asio::make_work_guard(tasks_)), blocking_(static_cast<size_t>(blocking_threads)) {
  for (int i = 0; i < task_threads; ++i) {
    workers_.emplace_back([this] {
      (void)shell::use_alternate_signal_stack();
      // A task that throws must not take the other tasks down with it.
      while (true) {
        try {
          tasks_.run();
          return;
        } catch (const std::exception& e) {
          util::logger("runtime").error("task failed: {}", e.what());
        }
      }
    });
  }
  // The pool starts its own threads. One job per thread, each held until all have
  // begun, reaches every one of them once: each gets its alternate signal stack.
  pool_begun_ = std::make_shared<std::latch>(blocking_threads);
  for (int i = 0; i < blocking_threads; ++i) {
    asio::post(blocking_, [all_begun = pool_begun_] {
      (void)shell::use_alternate_signal_stack();
      all_begun->arrive_and_wait();
    });
  }
}

Runtime::~Runtime() {
  stop();
}

void Runtime::stop() {
  if (stopped_)
    return;
  stopped_ = true;
  work_.reset();
  tasks_.stop();
  for (auto& t : workers_)
    t.join();
  // A stop before every thread of the pool took its first job would leave those
  // that did waiting for the rest, which would then never run.
  pool_begun_->wait();
  blocking_.stop();
  blocking_.join();
}

void Runtime::spawn(std::function<void()> task) {
  asio::post(tasks_, std::move(task));
}

}  // namespace brimcast
