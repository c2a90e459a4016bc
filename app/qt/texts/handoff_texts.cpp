#include "app/qt/texts/handoff_texts.h"

namespace quandrel {

TextKey english(HandoffAlert kind) {
  switch (kind) {
    case HandoffAlert::keyboardCaptureFailed:
      return "Capture could not start. Release held modifiers and check Accessibility and Input Monitoring.";
    case HandoffAlert::receivingDisabled:
      return "Receiving input is disabled or unavailable on the other computer.";
    case HandoffAlert::pointerNotGranted:
      return "The other computer did not grant pointer control. Check its receiving permission and Accessibility "
             "access.";
    case HandoffAlert::releaseHeldInput:
      return "Release held keys or mouse buttons and check Accessibility and Input Monitoring.";
  }
  return {};
}

TextKey english(HandoffStatus kind) {
  switch (kind) {
    case HandoffStatus::invalidGeometry:
      return "The other computer supplied invalid display geometry";
    case HandoffStatus::timedHandoffActive:
      return "Controlling the other computer \u2014 cross back or press Ctrl+Alt+Super+Escape";
    case HandoffStatus::stoppedSafely:
      return "Pointer handoff stopped safely";
    case HandoffStatus::probeSent:
      return "Safe cursor probe sent to the other computer";
    case HandoffStatus::probeNotSent:
      return "Safe cursor probe could not be sent";
    case HandoffStatus::pointerCaptureFailed:
      return "Pointer capture could not start";
    case HandoffStatus::edgeReady:
      return "Shared %@ edge is ready";
    case HandoffStatus::preparingEdge:
      return "Preparing the %@ shared edge\u2026";
    case HandoffStatus::waitingForPeer:
      return "Waiting for the other computer";
  }
  return {};
}

}  // namespace quandrel
