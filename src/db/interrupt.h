// InterruptWhen: lets a long statement (a snapshot of the whole store) be given up
// part-way. While it lives, a statement running on the connection stops with
// SQLITE_INTERRUPT ("interrupted") once `stop` answers true; the engine asks every
// few thousand steps of its program.
//
// Holders of the connection's lock only, one at a time per connection; the
// connection must outlive it. `stop` is called on the thread running the statement.
#pragma once

#include <functional>

#include "db/connection.h"

namespace db {

class InterruptWhen {
 public:
  InterruptWhen(Connection& conn, std::function<bool()> stop);
  ~InterruptWhen();
  InterruptWhen(const InterruptWhen&) = delete;
  InterruptWhen& operator=(const InterruptWhen&) = delete;

 private:
  Connection& conn_;
  std::function<bool()> stop_;
};

}  // namespace db
