#include "db/interrupt.h"

#include <sqlite3.h>

#include <utility>

namespace db {
namespace {

// Virtual-machine steps between two questions: frequent enough to stop within
// milliseconds, rare enough to cost nothing.
constexpr int kStepsBetweenChecks = 4096;

int ask(void* stop) {
  return (*static_cast<std::function<bool()>*>(stop))() ? 1 : 0;
}

}  // namespace

InterruptWhen::InterruptWhen(Connection& conn, std::function<bool()> stop)
    : conn_(conn), stop_(std::move(stop)) {
  if (stop_ && conn_.handle() != nullptr) {
    sqlite3_progress_handler(conn_.handle(), kStepsBetweenChecks, ask, &stop_);
  }
}

InterruptWhen::~InterruptWhen() {
  if (stop_ && conn_.handle() != nullptr) {
    sqlite3_progress_handler(conn_.handle(), 0, nullptr, nullptr);
  }
}

}  // namespace db
