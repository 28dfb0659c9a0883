// Text of the data inspector's rows: the kind and detail of one captured event
// (key code, button and position — never anything typed) and numbers with a fixed
// count of decimals.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "capture/capture_event.h"

namespace commands::data_inspector {

// ("Key down", "key_id 22 (backspace)"), ("Mouse down", "button 1, x 100, y 201"), …
std::pair<std::string, std::string> format_event_kind(const capture::CaptureEvent& ev);

// `value` rounded to `decimals` places in plain decimal notation ("0.250"), past a
// magnitude of 1e15 in exponent form with as many places ("1.000e+308"); a value
// that rounds to zero never carries a minus sign. Not-a-number and infinities
// give "—".
std::string format_fixed(double value, uint32_t decimals);

// As format_fixed, with "+" before zero and positive values ("+0.35", "-1.20").
std::string format_signed(double value, uint32_t decimals);

// "—" (U+2014) for no value, else format_fixed. At most 65,535 decimals.
std::string format_optional_f64(std::optional<double> value, uint32_t decimals);

}  // namespace commands::data_inspector
