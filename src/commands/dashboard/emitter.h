// Emitter: sends a named event with a JSON payload to every window of the UI. The
// desktop shell provides the real one; tests record what was sent.
//
// Implementations must be safe to call from any thread: the capture tick emits from
// the blocking pool while the UI thread runs.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "util/result.h"

namespace commands::dashboard {

class Emitter {
 public:
  virtual ~Emitter() = default;
  // Sends `event` with `payload` to all windows; the error is the shell's text.
  virtual util::Result<void, std::string> emit(std::string_view event,
                                               const nlohmann::ordered_json& payload) = 0;
};

}  // namespace commands::dashboard
