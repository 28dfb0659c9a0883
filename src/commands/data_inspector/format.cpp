#include "commands/data_inspector/format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace commands::data_inspector {

namespace {

constexpr const char* kNone = "\u2014";
constexpr uint32_t kMaxDecimals = 65'535;

bool is_all_zero(const std::string& digits) {
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
}

// Past this magnitude plain notation runs to hundreds of digits (1e308 has 309):
// the exponent form says the same in a dozen characters.
constexpr double kLargestPlain = 1e15;

// The magnitude's text and whether the value is below zero after rounding.
std::pair<std::string, bool> magnitude(double value, uint32_t decimals) {
  const double size = std::fabs(value);
  const uint32_t places = std::min(decimals, kMaxDecimals);
  std::string text = size > kLargestPlain ? fmt::format("{:.{}e}", size, places)
                                          : fmt::format("{:.{}f}", size, places);
  const bool negative = std::signbit(value) && !is_all_zero(text);
  return {std::move(text), negative};
}

std::string position(const capture::CaptureEvent& ev) {
  return "x " + format_fixed(ev.x, 0) + ", y " + format_fixed(ev.y, 0);
}

}  // namespace

std::string format_fixed(double value, uint32_t decimals) {
  if (!std::isfinite(value)) {
    return kNone;
  }
  auto [text, negative] = magnitude(value, decimals);
  return negative ? "-" + text : text;
}

std::string format_signed(double value, uint32_t decimals) {
  if (!std::isfinite(value)) {
    return kNone;
  }
  auto [text, negative] = magnitude(value, decimals);
  return (negative ? "-" : "+") + text;
}

std::string format_optional_f64(std::optional<double> value, uint32_t decimals) {
  return value ? format_fixed(*value, decimals) : std::string(kNone);
}

std::pair<std::string, std::string> format_event_kind(const capture::CaptureEvent& ev) {
  using capture::CaptureEventKind;
  switch (ev.kind) {
    case CaptureEventKind::KeyDown: {
      std::string detail = "key_id " + std::to_string(ev.key_id);
      if (ev.is_backspace && ev.is_modifier) {
        detail += " (backspace, modifier)";
      } else if (ev.is_backspace) {
        detail += " (backspace)";
      } else if (ev.is_modifier) {
        detail += " (modifier)";
      }
      return {"Key down", std::move(detail)};
    }
    case CaptureEventKind::KeyUp:
      return {"Key up", "key_id " + std::to_string(ev.key_id)};
    case CaptureEventKind::MouseMove:
      return {"Mouse move", position(ev)};
    case CaptureEventKind::MouseDown:
      return {"Mouse down", "button " + std::to_string(ev.button) + ", " + position(ev)};
    case CaptureEventKind::MouseUp:
      return {"Mouse up", "button " + std::to_string(ev.button) + ", " + position(ev)};
    case CaptureEventKind::Scroll:
      return {"Scroll", "delta " + format_fixed(ev.delta, 1)};
  }
  return {"Unknown", ""};
}

}  // namespace commands::data_inspector
