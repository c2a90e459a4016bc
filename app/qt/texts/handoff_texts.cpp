#include "app/qt/texts/handoff_texts.h"

#include <array>

#include "app/qt/texts/text_catalogue.h"
#include "core/handoff_edge.h"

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

namespace {

// The edges' own lines, in HandoffEdge order: left, right, top, bottom.
constexpr std::array<TextKey, 4> kEdgeReady{"Shared left edge is ready", "Shared right edge is ready",
                                            "Shared top edge is ready", "Shared bottom edge is ready"};
constexpr std::array<TextKey, 4> kPreparingEdge{
    "Preparing the left shared edge\u2026", "Preparing the right shared edge\u2026",
    "Preparing the top shared edge\u2026", "Preparing the bottom shared edge\u2026"};

}  // namespace

QString text(const UserText<HandoffStatus>& status) {
  const bool names = status.kind == HandoffStatus::edgeReady || status.kind == HandoffStatus::preparingEdge;
  if (names && status.arguments.size() == 1) {
    for (auto edge : {HandoffEdge::left, HandoffEdge::right, HandoffEdge::top, HandoffEdge::bottom}) {
      if (rawValue(edge) != status.arguments.front()) continue;
      const auto index = static_cast<std::size_t>(edge);
      return catalogueText(status.kind == HandoffStatus::edgeReady ? kEdgeReady[index] : kPreparingEdge[index]);
    }
  }
  return catalogueText(english(status.kind), status.arguments);
}

}  // namespace quandrel
