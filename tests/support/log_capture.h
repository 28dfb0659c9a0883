// LogCapture: the lines one logger writes while the object lives, as text ("%v",
// one line each), beside wherever that logger writes already; given a level, the
// logger writes from that level on while the capture lives.
//
// One test thread; the logger's other users may write from any thread meanwhile.
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "util/log.h"

namespace testsupport {

class LogCapture {
 public:
  explicit LogCapture(std::string_view target,
                      std::optional<spdlog::level::level_enum> level = std::nullopt)
      : logger_(util::logger(target)),
        level_(logger_.level()),
        sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    sink_->set_pattern("[%l] %v");
    logger_.sinks().push_back(sink_);
    if (level) {
      logger_.set_level(*level);
    }
  }
  ~LogCapture() {
    auto& sinks = logger_.sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_.set_level(level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each line as "[level] text".
  std::vector<std::string> lines() const {
    sink_->flush();
    std::vector<std::string> out;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }

  // How many lines hold `text`.
  std::size_t count(std::string_view text) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [text](const auto& l) {
      return l.find(text) != std::string::npos;
    }));
  }

  // Everything captured, as written.
  std::string text() const {
    sink_->flush();
    return out_.str();
  }

 private:
  spdlog::logger& logger_;
  spdlog::level::level_enum level_;
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace testsupport
