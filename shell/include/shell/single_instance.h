// SingleInstance: one running instance, one writer, per store. The first launch
// holds an exclusive flock on a lock file beside the store (the app names it; in
// the data folder, whatever the runtime folder) for the life of the process, with
// its process id written in it, and listens on the Unix socket
// "<identifier>.sock" in $XDG_RUNTIME_DIR when that folder is the user's own with
// no group or other access (else in the lock file's folder, with one warning
// saying why). A second launch connects only to a socket whose peer is the same
// user, sends its arguments and working directory there ({"args": [...], "cwd":
// "..."}) and exits 0; one that can take the lock but reach no instance through
// the socket is told why and exits 1. Descriptors are close-on-exec so a
// restarted process can take the lock. Only connections from the same user are
// accepted.
//
// Threading: acquire() from the main thread before the app starts; the
// listener thread (started by App::use_single_instance) only posts to the
// main thread. The destructor stops the listener and releases the lock.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/result.h"

namespace shell {

class SingleInstance {
 public:
  enum class Role {
    Primary,      // this process holds the lock and runs the app
    Secondary,    // another instance runs and was told about this launch: exit 0
    Unreachable,  // another instance holds the lock, this launch could not be
                  // handed to it: exit 1 with refusal()
  };
  using ActivationCallback = std::function<void(std::vector<std::string> args, std::string cwd)>;
  // Where a message is handed on (App::post_to_main in practice).
  using Poster = std::function<void(std::function<void()>)>;

  // Takes the lock at `lock_file` (its folder made, private, when missing), or
  // sends {args, cwd} to the running instance through the socket in the private
  // runtime folder (else beside the lock). Fails when the lock cannot be taken
  // or tried (no usable folder).
  static Result<std::unique_ptr<SingleInstance>> acquire(const std::string& identifier,
                                                         const std::filesystem::path& lock_file,
                                                         const std::vector<std::string>& args,
                                                         const std::string& cwd);
  // As above with the socket's folder given.
  static Result<std::unique_ptr<SingleInstance>> acquire_in(const std::filesystem::path& lock_file,
                                                            const std::filesystem::path& socket_dir,
                                                            const std::string& identifier,
                                                            const std::vector<std::string>& args,
                                                            const std::string& cwd);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }
  // Unreachable: "Brimcast is already running for this data folder (process P) but
  // could not be reached; quit it first.", or, when the socket's peer is another
  // user, a text naming the socket.
  const std::string& refusal() const { return refusal_; }

  // Primary only: the lock file at its path must stay the one this process holds,
  // or a later start would take a new one there and become a second writer of the
  // store. When the file is gone (its folder deleted) or another file stands
  // there, a new one is made and locked in its place. Fails (with one warning, not
  // repeated while it keeps failing) when another process holds the new one.
  // Any thread; one caller at a time.
  Status keep_lock_at_path();

  // Primary only: accept second launches on a thread of its own; each message
  // becomes post(callback(args, cwd)). Calling it twice does nothing.
  Status start_listening(Poster post, ActivationCallback callback);
  void stop_listening();

 private:
  SingleInstance() = default;
  void listen_loop();

  Role role_ = Role::Secondary;
  std::string refusal_;
  int lock_fd_ = -1;
  std::filesystem::path lock_path_;
  bool lock_lost_ = false;  // keep_lock_at_path() has warned
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends the listener
  std::filesystem::path socket_path_;
  Poster post_;
  ActivationCallback callback_;
  std::thread listener_;
};

}  // namespace shell
