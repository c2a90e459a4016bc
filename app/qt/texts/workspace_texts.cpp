#include "app/qt/texts/workspace_texts.h"

#include "app/qt/texts/arrangement_texts.h"
#include "app/qt/texts/handoff_texts.h"
#include "app/qt/texts/login_texts.h"
#include "app/qt/texts/pairing_texts.h"
#include "app/qt/texts/presence_texts.h"
#include "app/qt/texts/screen_view_texts.h"
#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

std::string_view english(WorkspaceStatus kind) {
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

std::string_view english(LaneStatus kind) {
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

std::string_view english(SettingsAlert kind) {
  switch (kind) {
    case SettingsAlert::notSaved:
      return "This setting could not be saved. The previous sharing rules remain active.";
    case SettingsAlert::preferencesUnreadable:
      return "Workspace settings could not be read. They have been preserved and no sharing direction was enabled.";
    case SettingsAlert::peersUnreadable:
      return "Paired-device data could not be read. It has been preserved.";
    case SettingsAlert::peerNameNotSaved:
      return "The updated computer name could not be saved. Pairing was preserved.";
    case SettingsAlert::enableAccessibility:
      return "Enable Accessibility for %@ in the desktop's settings, then check access and enable receiving "
             "again. No input is being received.";
  }
  return {};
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
