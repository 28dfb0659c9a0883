#include "tapline/listen_error.h"

namespace tapline {

std::string_view kind_name(ListenError::Kind kind) {
  switch (kind) {
    case ListenError::EventTapError:
      return "EventTapError";
    case ListenError::LoopSourceError:
      return "LoopSourceError";
    case ListenError::MissingDisplayError:
      return "MissingDisplayError";
    case ListenError::KeyboardError:
      return "KeyboardError";
    case ListenError::RecordContextEnablingError:
      return "RecordContextEnablingError";
    case ListenError::RecordContextError:
      return "RecordContextError";
    case ListenError::XRecordExtensionError:
      return "XRecordExtensionError";
    case ListenError::KeyHookError:
      return "KeyHookError";
    case ListenError::MouseHookError:
      return "MouseHookError";
  }
  return "UnknownListenError";
}

std::string to_string(const ListenError& error) {
  std::string s(kind_name(error.kind));
  if (error.kind == ListenError::KeyHookError || error.kind == ListenError::MouseHookError) {
    s += "(" + std::to_string(error.code) + ")";
  }
  return s;
}

std::string describe(const ListenError& error) {
  std::string s = to_string(error);
  if (!error.detail.empty())
    s += ": " + error.detail;
  return s;
}

}  // namespace tapline
