// ListenError: why the global input listener could not be installed or stopped
// working. `listen` returns it as a value; nothing is thrown.
//
// Plain value: copy and move freely; no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tapline {

struct ListenError {
  // Kinds of every back end, in a fixed order. The X11 listener produces
  // MissingDisplayError (no display, or the connection was lost), XRecordExtensionError,
  // RecordContextError and RecordContextEnablingError; a keymap it cannot read only
  // leaves key presses without text.
  enum Kind : uint8_t {
    EventTapError,
    LoopSourceError,
    MissingDisplayError,
    KeyboardError,
    RecordContextEnablingError,
    RecordContextError,
    XRecordExtensionError,
    KeyHookError,    // carries `code`
    MouseHookError,  // carries `code`
  };
  Kind kind = MissingDisplayError;
  uint32_t code = 0;   // the platform's error number; KeyHookError and MouseHookError only
  std::string detail;  // what happened, for the log (never any input content); may be empty

  friend bool operator==(const ListenError&, const ListenError&) = default;
};

// The kind's name, e.g. "MissingDisplayError".
std::string_view kind_name(ListenError::Kind kind);

// The error's text: its kind's name, with the code in parentheses for the hook
// kinds ("KeyHookError(5)").
std::string to_string(const ListenError& error);

// to_string plus the detail when there is one: "MissingDisplayError: cannot open display \":7\"".
std::string describe(const ListenError& error);

}  // namespace tapline
