#include "app/qt/texts/handoff_texts.h"

namespace quandrel {

std::string_view english(HandoffAlert kind) {
  switch (kind) {
    case HandoffAlert::keyboardCaptureFailed:
      return "Capture could not start. Release held modifiers and check Accessibility and Input Monitoring.";
    case HandoffAlert::receivingDisabled:
      return "Receiving input is disabled or unavailable on the other Mac.";
    case HandoffAlert::pointerNotGranted:
      return "The other Mac did not grant pointer control. Check its receiving permission and Accessibility access.";
    case HandoffAlert::releaseHeldInput:
      return "Release held keys or mouse buttons and check Accessibility and Input Monitoring.";
  }
  return {};
}

}  // namespace quandrel
