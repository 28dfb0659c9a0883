#include "shell/progress_pacer.h"

namespace shell {

namespace {

__extension__ typedef unsigned __int128 Wide;

}  // namespace

ProgressPacer::ProgressPacer(std::optional<std::uint64_t> total)
    : total_(total && *total > 0 ? total : std::nullopt) {}

std::uint64_t ProgressPacer::step_of(std::uint64_t bytes) const {
  if (!total_) {
    return bytes / kUnannouncedStep;
  }
  // Whole percent; wide enough for any length.
  return static_cast<std::uint64_t>(static_cast<Wide>(bytes) * 100 / *total_);
}

std::optional<std::uint64_t> ProgressPacer::on_received(std::uint64_t received,
                                                        Clock::time_point now) {
  if (received <= received_) {
    return std::nullopt;
  }
  received_ = received;
  const bool last = total_ && received_ >= *total_;
  const bool new_step = step_of(received_) > step_of(reported_);
  const bool rested =
      !last_report_ || now - *last_report_ >= std::chrono::milliseconds(1000) / kReportsPerSecond;
  if (!last && !(new_step && rested)) {
    return std::nullopt;
  }
  last_report_ = now;
  const std::uint64_t length = received_ - reported_;
  reported_ = received_;
  return length;
}

std::optional<std::uint64_t> ProgressPacer::flush() {
  if (received_ == reported_) {
    return std::nullopt;
  }
  const std::uint64_t length = received_ - reported_;
  reported_ = received_;
  return length;
}

}  // namespace shell
