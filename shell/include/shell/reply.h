// Reply: the answer to one invocation from a page. It answers exactly once:
// the first ok() or error() wins, later ones are ignored, and a reply dropped
// unanswered (every copy destroyed) answers the error "command was dropped
// without a reply" so a page's promise never hangs.
//
// Copyable (copies share one answer) and safe to answer from any thread, so an
// asynchronous command can carry it to a worker.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace shell {

// The outcome delivered to the transport: a JSON value or an error text.
// Values are ordered_json so records keep their keys in the order built
// (a plain nlohmann::json converts implicitly).
struct ReplyValue {
  bool ok = true;
  nlohmann::ordered_json value;  // when ok
  std::string error;             // when not ok
};

class Reply {
 public:
  using Sink = std::function<void(ReplyValue)>;

  // The sink runs once, on the thread that answers (or drops) the reply.
  explicit Reply(Sink sink);

  void ok(nlohmann::ordered_json value = nullptr) const;
  void error(std::string message) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace shell
