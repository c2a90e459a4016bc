#include "engine/video/capture_end.h"

namespace quandrel {

std::string_view name(CaptureEnd::Reason reason) {
  using R = CaptureEnd::Reason;
  switch (reason) {
    case R::alreadyActive:
      return "already active";
    case R::displayUnavailable:
      return "display unavailable";
    case R::permissionRequired:
      return "permission required";
    case R::windowClosed:
      return "window closed";
    case R::couldNotStart:
      return "could not start";
    case R::stoppedBySystem:
      return "stopped by the system";
    case R::tooManyChildWindows:
      return "too many child windows";
  }
  return "unknown";
}

}  // namespace quandrel
