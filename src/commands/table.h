// The application's command table: every UI command whose handler is built, by its
// exact name, with its arguments taken in table order and the shared state injected
// from the shell's managed state (never read from the JSON arguments).
//
// Built once at start-up on the main thread; the commands then run as the
// dispatcher says (synchronous ones on the main thread).
#pragma once

#include <functional>
#include <vector>

#include "commands/dispatcher.h"
#include "shell/app.h"

namespace commands {

std::vector<Command> command_table(shell::App& app);

// The dispatcher over the table, installed as the shell's command handler; `spawn`
// runs the asynchronous commands off the main thread.
void install_dispatcher(shell::App& app, std::function<void(std::function<void()>)> spawn);

}  // namespace commands
