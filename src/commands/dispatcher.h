// Dispatcher: the one door through which the web UI reaches the native side. It
// looks a command up by name (byte for byte), runs synchronous commands at once on
// the calling (main) thread and hands asynchronous ones to a background runner, and
// makes sure every invocation is answered exactly once.
//
// The table is fixed at construction; dispatch() is called from the main thread.
// A Reply may be answered from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace commands {

using Json = nlohmann::ordered_json;
using CommandResult = util::Result<Json, std::string>;
using Respond = std::function<void(CommandResult)>;

// The answer to one invocation. The first answer wins; later ones are ignored. A
// Reply dropped without an answer answers with an error, so the UI's call never
// hangs.
class Reply {
 public:
  Reply(std::string cmd, Respond respond);
  ~Reply();
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void ok(Json value);
  void fail(std::string error);
  void answer(CommandResult result);
  bool answered() const { return answered_.load(); }

 private:
  std::string cmd_;
  Respond respond_;
  std::atomic<bool> answered_{false};
};
using ReplyPtr = std::shared_ptr<Reply>;

// One invocation: the command name, its JSON arguments and the label of the window
// that called.
struct Call {
  std::string cmd;
  Json args;
  std::string label;
  ReplyPtr reply;
};

enum class Mode { kSync, kAsync };

struct Command {
  std::string name;
  Mode mode = Mode::kSync;
  // Answers through call.reply, at once or later.
  std::function<void(const Call& call)> run;
};

// Adapts a handler that returns its answer into a Command.
Command sync_command(std::string name, std::function<CommandResult(const Call&)> handler);
Command async_command(std::string name, std::function<CommandResult(const Call&)> handler);

class Dispatcher {
 public:
  // spawn runs a task off the main thread (the asynchronous runtime).
  Dispatcher(std::vector<Command> table, std::function<void(std::function<void()>)> spawn);

  void dispatch(std::string cmd, Json args, std::string label, Respond respond) const;
  bool has(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::vector<Command> table_;
  std::function<void(std::function<void()>)> spawn_;
};

}  // namespace commands
