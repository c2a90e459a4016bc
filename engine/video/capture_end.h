#pragma once

#include <string>
#include <string_view>

namespace quandrel {

// Why a capture of this screen ended, as its source reports it to whoever
// shows it to the person (who words it). `detail` is the system's own reason
// where there is one (plain text, never a format).
struct CaptureEnd {
  enum class Reason {
    alreadyActive,
    displayUnavailable,
    permissionRequired,
    windowClosed,
    couldNotStart,
    stoppedBySystem,
    tooManyChildWindows,
  };

  Reason reason = Reason::couldNotStart;
  std::string detail;

  friend bool operator==(const CaptureEnd&, const CaptureEnd&) = default;
};

// The reason's name for log lines.
std::string_view name(CaptureEnd::Reason reason);

}  // namespace quandrel
