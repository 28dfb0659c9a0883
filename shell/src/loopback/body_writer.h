// BodyWriter: writes big answers (an embedded bundle, a large invoke result)
// from a thread of its own, so the server's loop never spends the time that
// handing megabytes to a socket takes while other connections wait for it, an
// invoke among them.
//
// It writes through a duplicate of the connection's descriptor; the server
// keeps its own and neither reads nor writes the connection until the write is
// done. Shutting the server's socket down ends a write under way at once.
//
// Threading: start, stop and write from one thread (the server's). `done` runs
// on the writer's thread. Stopping drops the writes under way without calling
// their `done`.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "loopback/http_message.h"

namespace shell::loopback {

class BodyWriter {
 public:
  // Whether every byte was written.
  using Done = std::function<void(bool written)>;

  BodyWriter();
  ~BodyWriter();
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;

  void start();
  void stop();

  // Writes `head`, then the response's payload, to the connection `fd`, giving
  // up after `window`. Takes `head` and `response` only when it returns true;
  // false when the descriptor cannot be duplicated (nothing is written then,
  // and `done` never runs).
  bool write(int fd, std::string&& head, HttpResponse&& response, std::chrono::seconds window,
             Done done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell::loopback
