#include "shell/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace shell {
namespace {

std::size_t stack_bytes() {
  const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
  return std::max<std::size_t>(kSignalStackBytes,
                               minimum > 0 ? static_cast<std::size_t>(minimum) * 4 : 0);
}

// The stack this thread installed; taken down when the thread ends, before the
// mapping goes, so no signal can arrive on a stack that no longer exists.
class ThreadSignalStack {
 public:
  bool install() {
    if (memory_ != nullptr) {
      return true;
    }
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kSignalStackBytes) {
      return true;  // one is there already
    }
    const std::size_t size = stack_bytes();
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
      return false;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(memory, size);
      return false;
    }
    memory_ = memory;
    size_ = size;
    return true;
  }

  ~ThreadSignalStack() {
    if (memory_ == nullptr) {
      return;
    }
    stack_t current{};
    // Only our own stack is taken down: something may have replaced it since.
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      (void)::sigaltstack(&off, nullptr);
      ::munmap(memory_, size_);
    }
  }

 private:
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

// Each call keeps a frame the compiler cannot fold away, until the stack ends.
[[gnu::noinline]] int descend(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == std::numeric_limits<int>::max()) {
    return frame[0];  // never reached: the stack ends long before
  }
  return descend(depth + 1) + frame[0];
}

}  // namespace

void overflow_stack() {
  (void)descend(0);
}

bool use_alternate_signal_stack() {
  thread_local ThreadSignalStack stack;
  return stack.install();
}

}  // namespace shell
