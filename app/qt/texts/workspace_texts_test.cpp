#include "app/qt/texts/workspace_texts.h"

#include <gtest/gtest.h>

#include "app/qt/texts/arrangement_texts.h"
#include "app/qt/texts/handoff_texts.h"
#include "app/qt/texts/login_texts.h"
#include "app/qt/texts/pairing_texts.h"
#include "app/qt/texts/presence_texts.h"
#include "app/qt/texts/screen_view_texts.h"
#include "app/qt/texts/text_catalogue.h"

namespace quandrel {
namespace {

// Every reported text keeps the words the program has always shown (they are
// also the keys of the language tables).
TEST(WorkspaceTextsTest, EachKindHasItsWords) {
  const std::vector<std::pair<QString, std::string_view>> cases = {
      {text(ConnectionStatus(WorkspaceStatus::stopped)), "Connections are stopped"},
      {text(ConnectionStatus(WorkspaceStatus::secure)), "Secure connection established"},
      {text(ConnectionStatus(WorkspaceStatus::roundTripConfirmed)), "Round trip confirmed over TLS 1.3"},
      {text(ConnectionStatus(WorkspaceStatus::completePermissions)), "Complete permissions to start sharing"},
      {text(ConnectionStatus(LaneStatus::listening)), "Listening for paired computers"},
      {text(ConnectionStatus(LaneStatus::cannotStart)), "Cannot start a secure connection."},
      {text(ConnectionStatus(LaneStatus::cannotListen)), "Cannot listen. Check the port and local network permission."},
      {text(ConnectionStatus(LaneStatus::localNetworkBlocked)),
       "Local network access is blocked. Allow Quandrel's ports in the firewall."},
      {text(ConnectionStatus(LaneStatus::pairFirst)), "Pair this computer using its six-digit PIN first."},
      {connectionIssueText(),
       "Cannot connect yet \u2014 check Quandrel, Local Network access and firewall rules. Retrying another available "
       "route\u2026"},
      // A damaged file is named, with what is wrong, that it was kept and what happens meanwhile.
      {text(WorkspaceAlert(
           UserText<SettingsAlert>(SettingsAlert::preferencesUnreadable,
                                   {"/home/u/.local/share/q/workspace-preferences-v1.json", "notValid"}))),
       "The workspace settings file /home/u/.local/share/q/workspace-preferences-v1.json is not valid (damaged, or "
       "written by another version). It was kept as it is. Until it is repaired or removed, nothing is shared with "
       "paired computers and no setting can be saved."},
      {text(
           WorkspaceAlert(UserText<SettingsAlert>(SettingsAlert::peersUnreadable, {"/p/peers-v1.json", "permission"}))),
       "The paired-computer file /p/peers-v1.json cannot be read: permission denied. It was kept as it is. Until it is "
       "repaired or removed, no paired computer is known and nothing is shared."},
      {text(WorkspaceAlert(UserText<DesktopNotice>(DesktopNotice::discoveryOff))),
       "Discovery is off: the avahi-daemon service is not running, so nearby computers are not found. Paired "
       "computers at known addresses still connect. To turn discovery on, start the service: sudo systemctl enable "
       "--now avahi-daemon"},
      {text(WorkspaceAlert(UserText<SettingsAlert>(SettingsAlert::notSaved))),
       "This setting could not be saved. The previous sharing rules remain active."},
      {text(WorkspaceAlert(UserText<SettingsAlert>(SettingsAlert::enableAccessibility, {"Quandrel"}))),
       "Enable Accessibility for Quandrel in the desktop's settings, then check access and enable receiving "
       "again. No input is being received."},
      {text(WorkspaceAlert(UserText<PairingAlert>(PairingAlert::addressRefused))),
       "Enter a private local IPv4 address."},
      {text(WorkspaceAlert(UserText<HandoffAlert>(HandoffAlert::receivingDisabled))),
       "Receiving input is disabled or unavailable on the other computer."},
      {text(WorkspaceAlert(UserText<ArrangementAlert>(ArrangementAlert::layoutNotSaved))),
       "The workspace layout could not be saved."},
      {text(WorkspaceAlert(UserText<ScreenViewAlert>(ScreenViewAlert::connectBeforeView))),
       "Connect both computers before starting remote view."},
      {text(WorkspaceAlert(UserText<PresenceAlert>(PresenceAlert::keepAwakeNotSaved))),
       "Keep Awake could not be saved. The previous setting is unchanged."},
      {text(WorkspaceAlert(UserText<LoginAlert>(LoginAlert::changeFailed))), "Start at login could not be changed."},
      {catalogueText(english(LoginStatus::enabled)), "Quandrel starts silently when you sign in."},
      {catalogueText(english(LoginStatus::requiresApproval)),
       "Start at login needs approval in the desktop's startup applications settings."},
  };
  for (const auto& [shown, words] : cases) EXPECT_EQ(shown.toStdString(), words);
}

// A value is inserted as plain text: placeholders or markup in it stay as
// they are, and a missing value leaves its placeholder.
TEST(WorkspaceTextsTest, ValuesAreInsertedAsPlainText) {
  EXPECT_EQ(catalogueString("Waiting for %@", {"%@ <b>x</b> %.0f"}), "Waiting for %@ <b>x</b> %.0f");
  EXPECT_EQ(catalogueString("Nearby \u2265 %@ dBm \u00b7 Away \u2264 %@ dBm", {"-65"}),
            "Nearby \u2265 -65 dBm \u00b7 Away \u2264 %@ dBm");
  EXPECT_EQ(peerNameValue(""), "the other computer");
  EXPECT_EQ(peerNameValue("Studio"), "Studio");
}

}  // namespace
}  // namespace quandrel
