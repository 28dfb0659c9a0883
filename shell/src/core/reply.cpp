#include "shell/reply.h"

#include <atomic>
#include <utility>

namespace shell {

struct Reply::State {
  explicit State(Sink s) : sink(std::move(s)) {}
  ~State() {
    if (!answered.exchange(true) && sink) {
      sink(ReplyValue{false, nullptr, "command was dropped without a reply"});
    }
  }
  void deliver(ReplyValue value) {
    if (!answered.exchange(true) && sink) {
      // Release the sink after use: it may hold the transport's resources.
      Sink s = std::move(sink);
      s(std::move(value));
    }
  }
  std::atomic<bool> answered{false};
  Sink sink;
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void Reply::ok(nlohmann::ordered_json value) const {
  state_->deliver(ReplyValue{true, std::move(value), {}});
}

void Reply::error(std::string message) const {
  state_->deliver(ReplyValue{false, nullptr, std::move(message)});
}

bool Reply::answered() const {
  return state_->answered.load();
}

}  // namespace shell
