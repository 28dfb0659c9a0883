#include "analytics/crash_report.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <typeinfo>

#include "shell/signal_stack.h"

namespace analytics {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What the handlers use. Written once by install_crash_handlers before any crash
// can use them; the client pointer is cleared when the client goes away.
std::atomic<CaptureClient*> g_client{nullptr};
std::string* g_distinct_id = nullptr;  // never freed: a crash may need it at any time
std::terminate_handler g_previous_terminate = nullptr;
char g_marker[PATH_MAX] = {0};
struct sigaction g_previous_actions[std::size(kFatalSignals)];

std::string signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal " + std::to_string(sig);
  }
}

std::string demangled(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && out != nullptr ? out : name;
  std::free(out);
  return text;
}

void restore_default(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
}

[[noreturn]] void report_and_terminate() {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) {
    if (CaptureClient* client = g_client.load()) {
      std::string type = "std::terminate";
      std::string message = "terminate called without an active exception";
      if (std::exception_ptr current = std::current_exception()) {
        try {
          std::rethrow_exception(current);
        } catch (const std::exception& e) {
          type = demangled(typeid(e).name());
          message = e.what();
        } catch (...) {
          type = "unknown exception";
          message = "a value that is not a std::exception was thrown";
        }
      }
      client->send_now(exception_event(*g_distinct_id, type, message), kLastReportTimeout);
    }
  }
  // The abort that follows is this crash, reported already: it must not leave a marker.
  restore_default(SIGABRT);
  if (g_previous_terminate != nullptr) {
    g_previous_terminate();  // the runtime's own: prints the exception, aborts
  }
  std::abort();
}

// Async-signal-safe: open, write, close and raise only.
void on_fatal_signal(int sig) {
  const int fd = ::open(g_marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    char digits[12];
    int n = 0;
    for (int v = sig; v > 0 && n < 11; v /= 10) {
      digits[n++] = static_cast<char>('0' + v % 10);
    }
    char text[12];
    for (int i = 0; i < n; ++i) {
      text[i] = digits[n - 1 - i];
    }
    text[n] = '\n';
    (void)!::write(fd, text, static_cast<size_t>(n + 1));
    ::close(fd);
  }
  // The handler was reset on entry: this is the signal's default action, at once.
  ::raise(sig);
}

}  // namespace

Json exception_event(std::string_view distinct_id, std::string_view type,
                     std::string_view message) {
  Json exception = Json::object();
  exception["type"] = std::string(type);
  exception["value"] = std::string(message);
  exception["mechanism"] = Json{{"handled", false}, {"synthetic", false}};
  Json properties = Json::object();
  properties["$exception_list"] = Json::array({exception});
  properties["$exception_level"] = "fatal";
  return make_event(std::string(kExceptionEvent), std::string(distinct_id), std::move(properties));
}

void install_crash_handlers(CaptureClient* client, std::string distinct_id,
                            const std::filesystem::path& marker) {
  if (g_distinct_id == nullptr) {
    g_distinct_id = new std::string(std::move(distinct_id));
  }
  const std::string path = marker.string();
  std::strncpy(g_marker, path.c_str(), sizeof g_marker - 1);
  g_client.store(client);
  g_previous_terminate = std::set_terminate(report_and_terminate);
  // A stack overflow leaves no room for the handler on the thread's own stack: it
  // runs on the thread's alternate stack (this one's here, the others' where they
  // start).
  (void)shell::use_alternate_signal_stack();
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    sigaction(kFatalSignals[i], &action, &g_previous_actions[i]);
  }
}

void uninstall_crash_handlers() {
  g_client.store(nullptr);
  std::set_terminate(g_previous_terminate);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &g_previous_actions[i], nullptr);
  }
}

bool hand_over_crash_marker(const std::filesystem::path& marker, CaptureClient& client,
                            std::string_view distinct_id, bool send) {
  std::ifstream in(marker);
  if (!in) {
    return false;
  }
  int sig = 0;
  in >> sig;
  in.close();
  std::error_code ec;
  std::filesystem::remove(marker, ec);
  if (send) {
    client.capture(exception_event(distinct_id, "FatalSignal",
                                   "the previous run ended on " + signal_name(sig)));
  }
  return true;
}

}  // namespace analytics
