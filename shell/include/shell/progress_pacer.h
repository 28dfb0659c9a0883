// ProgressPacer: turns the byte counts of a download, as they arrive, into few
// progress reports, so a server that sends its body a byte at a time cannot flood
// the page with events. With an announced length a report goes out at most once
// per whole percent; without one, at most once per kUnannouncedStep bytes; in
// both cases at most kReportsPerSecond times a second. The bytes of a report held
// back go with the next one, the last byte of an announced length is reported at
// once, and flush() hands over what is left at the end: the reported lengths add
// up to the bytes received.
//
// One thread at a time; the clock is the caller's, so the rules are checked with
// any timeline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace shell {

class ProgressPacer {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kReportsPerSecond = 10;
  static constexpr std::uint64_t kUnannouncedStep = 64 * 1024;

  // `total`: the announced length; none (or 0) when there is none.
  explicit ProgressPacer(std::optional<std::uint64_t> total);

  // `received` bytes in all so far, at `now`: the length to report now (the bytes
  // since the last report), or none when this one is held back.
  std::optional<std::uint64_t> on_received(std::uint64_t received, Clock::time_point now);

  // At the end of the download: the bytes not yet reported, or none.
  std::optional<std::uint64_t> flush();

 private:
  std::uint64_t step_of(std::uint64_t bytes) const;

  std::optional<std::uint64_t> total_;
  std::uint64_t received_ = 0;
  std::uint64_t reported_ = 0;
  std::optional<Clock::time_point> last_report_;
};

}  // namespace shell
