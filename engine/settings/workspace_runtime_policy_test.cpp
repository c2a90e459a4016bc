#include "engine/settings/workspace_runtime_policy.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using Kinds = std::set<ClipboardKind>;
const Kinds kPortable{ClipboardKind::text, ClipboardKind::richText, ClipboardKind::image};

TEST(WorkspaceRuntimePolicy, ControlSwitches) {
  const PeerPreferences allowed = PeerPreferences::defaults();
  PeerPreferences refused = allowed;
  refused.receiveInput = false;
  struct Case {
    const PeerPreferences* preferences;
    bool canReceiveInput;
    bool blocked;
    bool receiveInput, keepAwake, remoteUpdates;
  };
  const Case cases[] = {
      {&allowed, true, false, true, true, true},
      // Without the input grants only input is off; keep-awake and updates stay.
      {&allowed, false, false, false, true, true},
      {&allowed, true, true, false, false, false},
      {&refused, true, false, false, false, false},
  };
  for (const auto& c : cases) {
    const WorkspaceRuntimePolicy policy(*c.preferences, c.canReceiveInput, c.blocked, std::nullopt);
    EXPECT_EQ(policy.receiveInput, c.receiveInput);
    EXPECT_EQ(policy.keepAwake, c.keepAwake);
    EXPECT_EQ(policy.remoteUpdates, c.remoteUpdates);
    // The workspace-wide block leaves the other six alone.
    EXPECT_TRUE(policy.shareScreen && policy.sendFiles && policy.receiveFiles && policy.sendClipboard &&
                policy.shareOnPaste && policy.receiveClipboard);
  }
}

TEST(WorkspaceRuntimePolicy, PeerAcceptanceGatesWhatIsSent) {
  PeerPreferences preferences = PeerPreferences::defaults();
  WorkspaceAccess refusesClipboard(true, true);
  refusesClipboard.receivesClipboard = false;
  const WorkspaceRuntimePolicy noClipboard(preferences, true, false, refusesClipboard);
  EXPECT_FALSE(noClipboard.sendClipboard);
  EXPECT_FALSE(noClipboard.shareOnPaste);
  EXPECT_TRUE(noClipboard.receiveClipboard);
  EXPECT_TRUE(noClipboard.outgoingClipboardKinds().empty());
  EXPECT_TRUE(noClipboard.permittedOutgoingClipboardKinds().empty());
  EXPECT_EQ(noClipboard.incomingClipboardKinds(), kPortable);

  WorkspaceAccess refusesFiles(false, false);
  refusesFiles.receivesFiles = false;
  EXPECT_FALSE(WorkspaceRuntimePolicy(preferences, true, false, refusesFiles).sendFiles);
  // An access record without the files direction leaves the peer's own choice.
  const WorkspaceAccess silent(false, false);
  EXPECT_TRUE(WorkspaceRuntimePolicy(preferences, true, false, silent).sendFiles);
  preferences.sendFiles = false;
  EXPECT_FALSE(WorkspaceRuntimePolicy(preferences, true, false, silent).sendFiles);
}

TEST(WorkspaceRuntimePolicy, PasteSharingIsIndependentOfPushing) {
  PeerPreferences preferences = PeerPreferences::defaults();
  preferences.sendClipboard = false;
  preferences.shareOnPaste.reset();
  preferences.receiveClipboard = false;
  const WorkspaceRuntimePolicy policy(preferences, true, false, std::nullopt);
  EXPECT_FALSE(policy.sendClipboard);
  EXPECT_TRUE(policy.shareOnPaste);
  EXPECT_TRUE(policy.outgoingClipboardKinds().empty());
  EXPECT_EQ(policy.permittedOutgoingClipboardKinds(), kPortable);
  EXPECT_TRUE(policy.incomingClipboardKinds().empty());
  for (const auto& kinds : {policy.permittedOutgoingClipboardKinds(),
                            WorkspaceRuntimePolicy(PeerPreferences::defaults(), true, false, std::nullopt)
                                .outgoingClipboardKinds()})
    EXPECT_EQ(kinds.count(ClipboardKind::files), 0u);
}

}  // namespace
}  // namespace quandrel
