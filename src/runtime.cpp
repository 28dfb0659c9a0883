#include "runtime.h"

#include <asio/post.hpp>

#include "util/log.h"

namespace brimcast {

Runtime::Runtime(int task_threads, int blocking_threads)
    : work_(asio::make_work_guard(tasks_)), blocking_(static_cast<size_t>(blocking_threads)) {
  for (int i = 0; i < task_threads; ++i) {
    workers_.emplace_back([this] {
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
  blocking_.stop();
  blocking_.join();
}

void Runtime::spawn(std::function<void()> task) {
  asio::post(tasks_, std::move(task));
}

}  // namespace brimcast
