#include "app/qt/texts/workspace_texts.h"

#include "app/qt/texts/arrangement_texts.h"
#include "app/qt/texts/handoff_texts.h"
#include "app/qt/texts/login_texts.h"
#include "app/qt/texts/pairing_texts.h"
#include "app/qt/texts/presence_texts.h"
#include "app/qt/texts/screen_view_texts.h"
#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

TextKey english(WorkspaceStatus kind) {
  switch (kind) {
    case WorkspaceStatus::stopped:
      return "Connections are stopped";
    case WorkspaceStatus::secure:
      return "Secure connection established";
    case WorkspaceStatus::roundTripConfirmed:
      return "Round trip confirmed over TLS 1.3";
    case WorkspaceStatus::completePermissions:
      return "Complete permissions to start sharing";
  }
  return {};
}

TextKey english(LaneStatus kind) {
  switch (kind) {
    case LaneStatus::listening:
      return "Listening for paired computers";
    case LaneStatus::cannotStart:
      return "Cannot start a secure connection.";
    case LaneStatus::cannotListen:
      return "Cannot listen. Check the port and local network permission.";
    case LaneStatus::localNetworkBlocked:
      return "Local network access is blocked. Allow Quandrel's ports in the firewall.";
    case LaneStatus::pairFirst:
      return "Pair this computer using its six-digit PIN first.";
  }
  return {};
}

TextKey english(SettingsAlert kind) {
  switch (kind) {
    case SettingsAlert::notSaved:
      return "This setting could not be saved. The previous sharing rules remain active.";
    case SettingsAlert::preferencesUnreadable:
      return "The workspace settings file %@ %@. It was kept as it is. Until it is repaired or removed, nothing is "
             "shared with paired computers and no setting can be saved.";
    case SettingsAlert::peersUnreadable:
      return "The paired-computer file %@ %@. It was kept as it is. Until it is repaired or removed, no paired "
             "computer is known and nothing is shared.";
    case SettingsAlert::userDefaultsUnreadable:
      return "The program settings file %@ %@. It was kept as it is. Until it is repaired or removed, the default "
             "language and options are used and changes are not saved.";
    case SettingsAlert::peerNameNotSaved:
      return "The updated computer name could not be saved. Pairing was preserved.";
    case SettingsAlert::enableAccessibility:
      return "Enable Accessibility for %@ in the desktop's settings, then check access and enable receiving "
             "again. No input is being received.";
  }
  return {};
}

TextKey english(DesktopNotice kind) {
  switch (kind) {
    case DesktopNotice::discoveryOff:
      return "Discovery is off: the avahi-daemon service is not running, so nearby computers are not found. Paired "
             "computers at known addresses still connect. To turn discovery on, start the service: sudo systemctl "
             "enable --now avahi-daemon";
    case DesktopNotice::x11ApplicationsOnly:
      return "This is a Wayland session: Quandrel runs through XWayland and reaches only X11 applications. Input, "
             "screen capture and windows of Wayland applications are out of its reach.";
  }
  return {};
}

TextKey english(StateFileProblem problem) {
  switch (problem) {
    case StateFileProblem::unreadable:
      return "could not be read";
    case StateFileProblem::notValid:
      return "is not valid (damaged, or written by another version)";
    case StateFileProblem::notRegular:
      return "is not a regular file (a link, a folder or a device)";
    case StateFileProblem::permission:
      return "cannot be read: permission denied";
  }
  return {};
}

QString text(const UserText<SettingsAlert>& alert) {
  auto values = alert.arguments;
  // The problem travels by name and is worded here.
  if (values.size() > 1) {
    if (auto problem = stateFileProblemNamed(values[1])) values[1] = catalogueString(english(*problem));
  }
  return catalogueText(english(alert.kind), values);
}

QString text(const ConnectionStatus& status) {
  return std::visit([](auto kind) { return catalogueText(english(kind)); }, status);
}

QString connectionIssueText() {
  return catalogueText(
      "Cannot connect yet \u2014 check Quandrel, Local Network access and firewall rules. Retrying another available "
      "route\u2026");
}

QString text(const WorkspaceAlert& alert) {
  return std::visit([](const auto& reported) { return quandrel::text(reported); }, alert);
}

}  // namespace quandrel
