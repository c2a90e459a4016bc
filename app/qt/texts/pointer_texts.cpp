#include "app/qt/texts/pointer_texts.h"

#include <variant>

#include "app/qt/texts/handoff_texts.h"
#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

TextKey english(PointerStatus kind) {
  switch (kind) {
    case PointerStatus::stopped:
      return "Pointer handoff is stopped";
    case PointerStatus::crossingActive:
      return "Controlling %@ \u2014 cross back or press Ctrl+Alt+Super+Escape";
    case PointerStatus::returned:
      return "Pointer returned to This Computer";
    case PointerStatus::waitingForPeer:
      return "Waiting for %@";
    case PointerStatus::preparingEdges:
      return "Preparing shared workspace edges\u2026";
    case PointerStatus::waitingForConnection:
      return "Waiting for a paired computer";
  }
  return {};
}

TextKey english(WorkspacePointerStatus kind) {
  switch (kind) {
    case WorkspacePointerStatus::paused:
      return "Pointer handoff is paused";
    case WorkspacePointerStatus::waiting:
      return "Waiting for a connected computer";
    case WorkspacePointerStatus::ready:
      return "Workspace edges are ready";
    case WorkspacePointerStatus::needsPermission:
      return "Pointer handoff needs Accessibility and Input Monitoring";
    case WorkspacePointerStatus::retrying:
      return "Retrying the other computer's input connection…";
  }
  return {};
}

TextKey english(DesktopShortcutError kind) {
  switch (kind) {
    case DesktopShortcutError::unavailable:
      return "Shortcut unavailable. Choose another combination.";
  }
  return {};
}

TextKey english(DesktopShortcutStatus kind) {
  switch (kind) {
    case DesktopShortcutStatus::desktopUnavailable:
      return "Remote desktop is unavailable. Check the connection, permissions and Pause Handoff setting.";
    case DesktopShortcutStatus::releaseHeldInput:
      return "Release held keys or mouse buttons and try the desktop shortcut again.";
  }
  return {};
}

// Every value of a crossing status is a peer's name.
QString text(const UserText<PointerStatus>& status) { return peerNamesText(english(status.kind), status.arguments); }

QString text(const PointerStatusLine& status) {
  return std::visit([](const auto& reported) { return text(reported); }, status);
}

QString subtitle(const LocalWorkspaceDisplay& display, const std::string& localName) {
  if (display.builtIn) return catalogueText("This Computer");
  return catalogueText("This Computer (%@)", {localName});
}

}  // namespace quandrel
