// SingleInstance: at most one running instance per user and identifier. The
// first launch holds an exclusive flock on "<identifier>.lock" in
// $XDG_RUNTIME_DIR (fallback: the app data folder) and listens on the Unix
// socket "<identifier>.sock" beside it; a second launch sends its arguments
// and working directory there ({"args": [...], "cwd": "..."}) and exits 0.
// Descriptors are close-on-exec so a restarted process can take the lock.
// Only connections from the same user are accepted.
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
    Primary,    // this process holds the lock and runs the app
    Secondary,  // another instance runs and was told about this launch: exit 0
  };
  using ActivationCallback = std::function<void(std::vector<std::string> args, std::string cwd)>;
  // Where a message is handed on (App::post_to_main in practice).
  using Poster = std::function<void(std::function<void()>)>;

  // Takes the lock, or sends {args, cwd} to the running instance. Fails when
  // neither works (no usable folder, or the running instance does not answer).
  static Result<std::unique_ptr<SingleInstance>> acquire(const std::string& identifier,
                                                         const std::vector<std::string>& args,
                                                         const std::string& cwd);
  // As above with an explicit folder for the lock and the socket.
  static Result<std::unique_ptr<SingleInstance>> acquire_in(const std::filesystem::path& dir,
                                                            const std::string& identifier,
                                                            const std::vector<std::string>& args,
                                                            const std::string& cwd);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }

  // Primary only: accept second launches on a thread of its own; each message
  // becomes post(callback(args, cwd)). Calling it twice does nothing.
  Status start_listening(Poster post, ActivationCallback callback);
  void stop_listening();

 private:
  SingleInstance() = default;
  void listen_loop();

  Role role_ = Role::Secondary;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that ends the listener
  std::filesystem::path socket_path_;
  Poster post_;
  ActivationCallback callback_;
  std::thread listener_;
};

}  // namespace shell
