// LogCapture: the lines one logger writes while the object lives, as text ("%v",
// one line each), beside wherever that logger writes already.
//
// One test thread; the logger's other users may write from any thread meanwhile.
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "util/log.h"

namespace testsupport {

class LogCapture {
 public:
  explicit LogCapture(std::string_view target)
      : logger_(util::logger(target)),
        sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    sink_->set_pattern("[%l] %v");
    logger_.sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_.sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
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

 private:
  spdlog::logger& logger_;
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace testsupport
