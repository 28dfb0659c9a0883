// EchoLoopback: the loopback back end with the embedded UI, every command
// answering with its own arguments, running on a thread of its own. For
// programs that drive the server with raw bytes (a fuzz target, a benchmark)
// and leave the command table to its own tests.
//
// Make one and keep it for the life of the process; any thread may read it.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "lib.h"
#include "shell/backends.h"

namespace testsupport {

struct EchoLoopback {
  EchoLoopback() {
    auto made = shell::make_loopback_app(brimcast::make_shell_config({}),
                                         shell::LoopbackOptions{[](const std::string&) {}, 0});
    if (!made) {
      std::abort();
    }
    app = std::move(*made);
    app->set_command_handler([](const shell::Invocation& inv, shell::Reply reply) {
      reply.ok(inv.args);
      return true;
    });
    thread = std::thread([this] { app->run([](shell::App&) { return shell::Status::ok(); }); });
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(app->port()); }

  std::unique_ptr<shell::LoopbackApp> app;
  std::thread thread;
};

}  // namespace testsupport
