// Starting external programs: an argument vector (never a shell), started on
// a detached thread of its own that waits for the child, so the caller (the
// main thread included) never blocks and no zombie stays behind.
//
// open_url runs `xdg-open <url>`. reveal_file shows a file in the file
// manager: D-Bus org.freedesktop.FileManager1.ShowItems on the session bus,
// else `xdg-open <parent folder>` — the file itself is never opened.
//
// Any thread may call these; `done` runs on the launcher's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace shell {

struct ProgramOutcome {
  bool started = false;
  std::string start_error;  // the system's text when not started
  int exit_status = -1;     // exit code; -1 when killed by a signal or not started
  bool succeeded() const { return started && exit_status == 0; }
};

using ProgramDone = std::function<void(const ProgramOutcome&)>;

// Runs argv[0] (looked up in PATH) with the rest as arguments and waits for it.
// Blocks the calling thread: use it off the main thread.
ProgramOutcome run_program(const std::vector<std::string>& argv);
// Same, on a detached thread; `done` (may be empty) gets the outcome.
void spawn_program(std::vector<std::string> argv, ProgramDone done = {});
// Starts argv[0] without waiting for it: the outcome says only whether it
// started (exit_status stays -1); a detached thread reaps the child.
ProgramOutcome start_program(const std::vector<std::string>& argv);

void open_url(const std::string& url, ProgramDone done = {});
// `file` must be absolute; a relative path is refused with start_error
// "path must be absolute". The outcome of the D-Bus route is reported as a
// started program with exit status 0.
void reveal_file(const std::filesystem::path& file, ProgramDone done = {});

}  // namespace shell
