#include "commands/dispatcher.h"

#include <exception>
#include <utility>

#include "commands/args.h"
#include "util/log.h"

namespace commands {

Reply::Reply(std::string cmd, Respond respond)
    : cmd_(std::move(cmd)), respond_(std::move(respond)) {}

Reply::~Reply() {
  if (!answered_.load()) {
    util::logger("commands").error("command {} ended without an answer", cmd_);
    answer(util::unexpected("command " + cmd_ + " ended without an answer"));
  }
}

void Reply::ok(Json value) {
  answer(CommandResult(std::move(value)));
}

void Reply::fail(std::string error) {
  answer(util::unexpected(std::move(error)));
}

void Reply::answer(CommandResult result) {
  if (answered_.exchange(true))
    return;
  if (respond_)
    respond_(std::move(result));
  respond_ = nullptr;
}

namespace {

// Runs a handler and answers with its result; a library exception that escaped the
// handler becomes the error text instead of taking the process down.
void run_guarded(const std::function<CommandResult(const Call&)>& handler, const Call& call) {
  try {
    call.reply->answer(handler(call));
  } catch (const std::exception& e) {
    call.reply->fail(e.what());
  }
}

}  // namespace

Command sync_command(std::string name, std::function<CommandResult(const Call&)> handler) {
  return Command{std::move(name), Mode::kSync,
                 [handler = std::move(handler)](const Call& call) { run_guarded(handler, call); }};
}

Command async_command(std::string name, std::function<CommandResult(const Call&)> handler) {
  return Command{std::move(name), Mode::kAsync,
                 [handler = std::move(handler)](const Call& call) { run_guarded(handler, call); }};
}

Dispatcher::Dispatcher(std::vector<Command> table, std::function<void(std::function<void()>)> spawn)
    : table_(std::move(table)), spawn_(std::move(spawn)) {}

bool Dispatcher::has(std::string_view name) const {
  for (const auto& c : table_) {
    if (c.name == name)
      return true;
  }
  return false;
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  for (const auto& c : table_)
    out.push_back(c.name);
  return out;
}

void Dispatcher::dispatch(std::string cmd, Json args, std::string label, Respond respond) const {
  const Command* found = nullptr;
  for (const auto& c : table_) {
    if (c.name == cmd) {
      found = &c;
      break;
    }
  }
  if (!found) {
    if (respond)
      respond(util::unexpected(command_not_found_text(cmd)));
    return;
  }
  auto reply = std::make_shared<Reply>(cmd, std::move(respond));
  Call call{std::move(cmd), std::move(args), std::move(label), std::move(reply)};
  if (found->mode == Mode::kSync || !spawn_) {
    found->run(call);
    return;
  }
  // The task owns the whole invocation; it decodes the arguments and answers there.
  spawn_([run = found->run, call = std::move(call)]() { run(call); });
}

}  // namespace commands
