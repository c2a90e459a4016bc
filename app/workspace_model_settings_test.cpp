#include <gtest/gtest.h>

#include "app/workspace_model.h"
#include "app/workspace_test_support.h"

namespace quandrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotSaved = "This setting could not be saved. The previous sharing rules remain active.";

// A setting operation on `model`, aimed at `peer` where it takes one.
using Operation = std::function<void(WorkspaceModel& model, const Uuid& peer)>;

struct NamedOperation {
  const char* name;
  Operation operation;
};

// Every setter, each changing its field away from the default.
std::vector<NamedOperation> everySetter() {
  return {
      {"menu-bar icon", [](auto& m, auto&) { m.setShowsMenuBarIcon(false); }},
      {"launcher", [](auto& m, auto&) { m.setDockBehavior(WorkspaceDockBehavior::always); }},
      {"block incoming control", [](auto& m, auto&) { m.setBlocksIncomingControl(true); }},
      {"separate control focus", [](auto& m, auto&) { m.template feature<ScreenViewFeature>().setSeparateControlFocus(true); }},
      {"local name", [](auto& m, auto&) { m.template feature<PairingFeature>().renameLocal("Studio"); }},
      {"incoming control off", [](auto& m, auto& p) { m.allowControl(p, false); }},
      {"peer name", [](auto& m, auto& p) { m.rename(p, "Laptop"); }},
      {"reset", [](auto& m, auto& p) { m.resetSettings(p); }},
      {"edge hand-off", [](auto& m, auto& p) { m.template feature<ArrangementFeature>().setEdgeHandoff(p, false); }},
      {"receive files", [](auto& m, auto& p) { m.template feature<FilesFeature>().allowFiles(p, false); }},
      {"send files", [](auto& m, auto& p) { m.template feature<FilesFeature>().shareFiles(p, false); }},
      {"send clipboard", [](auto& m, auto& p) { m.template feature<ClipboardFeature>().shareClipboard(p, true); }},
      {"receive clipboard", [](auto& m, auto& p) { m.template feature<ClipboardFeature>().acceptClipboard(p, false); }},
      {"share on paste", [](auto& m, auto& p) { m.template feature<ClipboardFeature>().setShareOnPaste(p, false); }},
      {"share screen", [](auto& m, auto& p) { m.template feature<ScreenViewFeature>().allowScreen(p, false); }},
      {"screen quality", [](auto& m, auto& p) { m.template feature<ScreenViewFeature>().screenQuality(p, RemoteViewQuality::best); }},
      {"low latency", [](auto& m, auto& p) { m.template feature<ScreenViewFeature>().lowLatencyMode(p, true); }},
      {"screen scaling", [](auto& m, auto& p) { m.template feature<ScreenViewFeature>().screenScaling(p, RemoteScreenScaling::original); }},
      {"keyboard layout", [](auto& m, auto& p) { m.template feature<PointerFeature>().syncKeyboardLayout(p, false); }},
      {"shared-app child windows", [](auto& m, auto& p) { m.template feature<ScreenViewFeature>().setExcludeSharedAppChildWindows(p, true); }},
  };
}

class WorkspaceSettingsTest : public WorkspaceTest {};

TEST_F(WorkspaceSettingsTest, AFailedSaveKeepsFileMemoryEnginesAndPeerAsTheyWere) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  a.model->feature<ScreenViewFeature>().allowScreen(b.id(), true);
  pump();
  int presentations = 0;
  a.model->presentationPreferencesChanged = [&] { ++presentations; };
  const auto preferences = a.model->preferences();
  const auto preferencesFile = readFileBounded(a.stateFolder() / kPreferencesFile, 1 << 20);
  const WorkspaceState before = a.state();
  const auto accessAtB = b.state().workspace.peerAccess.at(a.id());
  // A folder takes the file's name: every write fails, even for root.
  const auto held = a.stateFolder() / "held-preferences";
  fs::rename(a.stateFolder() / kPreferencesFile, held);
  fs::create_directories(a.stateFolder() / kPreferencesFile / "held");

  for (const auto& setter : everySetter()) {
    SCOPED_TRACE(setter.name);
    setter.operation(*a.model, b.id());
    pump();
    EXPECT_EQ(a.state().error, alert(SettingsAlert::notSaved));
    EXPECT_EQ(a.model->preferences(), preferences);
    EXPECT_EQ(a.state().clipboard.status, before.clipboard.status) << "no status text changes";
    EXPECT_EQ(a.state().view.status, before.view.status);
    EXPECT_EQ(a.state().rules.sharingScreen, before.rules.sharingScreen) << "no engine switch changes";
    EXPECT_EQ(b.state().workspace.peerAccess.at(a.id()), accessAtB) << "the peer hears of nothing";
  }
  EXPECT_EQ(presentations, 0);
  EXPECT_EQ(readFileBounded(held, 1 << 20), preferencesFile);
}

TEST_F(WorkspaceSettingsTest, ASavedSettingIsStoredThenAppliedAndTheConnectedPeerLearnsIt) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  struct Case {
    const char* name;
    Operation operation;
    std::function<bool(const PeerPreferences&)> saved;
    std::function<bool(const WorkspaceState& a, const WorkspaceAccess& accessAtB)> applied;
  };
  const Uuid& bravo = b.id();
  const std::vector<Case> cases = {
      {"send clipboard on", [](auto& m, auto& p) { m.template feature<ClipboardFeature>().shareClipboard(p, true); },
       [](auto& r) { return r.sendClipboard; },
       [&](auto& s, auto& access) {
         return s.clipboard.status == ClipboardStatusLine(ClipboardFeatureStatus::sending) &&
                s.rules.sendingClipboard.contains(bravo) && access.sendsClipboard == true;
       }},
      {"send clipboard off", [](auto& m, auto& p) { m.template feature<ClipboardFeature>().shareClipboard(p, false); },
       [](auto& r) { return !r.sendClipboard; },
       [&](auto& s, auto& access) {
         return s.clipboard.status == ClipboardStatusLine(ClipboardFeatureStatus::sendingOff) &&
                !s.rules.sendingClipboard.contains(bravo) && access.sendsClipboard == false;
       }},
      {"receive clipboard off",
       [](auto& m, auto& p) { m.template feature<ClipboardFeature>().acceptClipboard(p, false); },
       [](auto& r) { return !r.receiveClipboard; },
       [&](auto& s, auto& access) {
         return s.clipboard.status == ClipboardStatusLine(ClipboardFeatureStatus::receivingOff) &&
                !s.rules.receivingClipboard.contains(bravo) && access.receivesClipboard == false;
       }},
      {"receive clipboard on",
       [](auto& m, auto& p) { m.template feature<ClipboardFeature>().acceptClipboard(p, true); },
       [](auto& r) { return r.receiveClipboard; },
       [&](auto& s, auto& access) {
         return s.clipboard.status == ClipboardStatusLine(ClipboardFeatureStatus::receiving) &&
                s.rules.receivingClipboard.contains(bravo) && access.receivesClipboard == true;
       }},
      {"share screen off", [](auto& m, auto& p) { m.template feature<ScreenViewFeature>().allowScreen(p, false); },
       [](auto& r) { return !r.shareScreen; },
       [&](auto& s, auto& access) {
         return s.view.status == ScreenViewStatus(ScreenViewText::sharingOff) &&
                !s.rules.sharingScreen.contains(bravo) && !access.screen;
       }},
      {"share screen on", [](auto& m, auto& p) { m.template feature<ScreenViewFeature>().allowScreen(p, true); },
       [](auto& r) { return r.shareScreen; },
       [&](auto& s, auto& access) {
         return s.view.status == ScreenViewStatus(ScreenViewText::sharingAllowed) &&
                s.rules.sharingScreen.contains(bravo) && access.screen;
       }},
      {"receive files off", [](auto& m, auto& p) { m.template feature<FilesFeature>().allowFiles(p, false); },
       [](auto& r) { return !r.receiveFiles; },
       [&](auto& s, auto& access) { return !s.rules.receivingFiles.contains(bravo) && access.receivesFiles == false; }},
      {"send files off", [](auto& m, auto& p) { m.template feature<FilesFeature>().shareFiles(p, false); },
       [](auto& r) { return !r.sendsFiles(); }, [](auto&, auto& access) { return access.sendsFiles == false; }},
      {"screen quality",
       [](auto& m, auto& p) { m.template feature<ScreenViewFeature>().screenQuality(p, RemoteViewQuality::dataSaver); },
       [](auto& r) { return r.screenQuality == RemoteViewQuality::dataSaver; },
       [](auto& s, auto&) {
         return s.view.status == ScreenViewStatus(ScreenQualityNextTime{RemoteViewQuality::dataSaver});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.operation(*a.model, bravo);
    pump();
    EXPECT_FALSE(a.state().error);
    EXPECT_TRUE(c.saved(a.model->preferences().preferences(bravo)));
    EXPECT_EQ(WorkspacePreferencesStore(a.stateFolder()).load(), a.model->preferences()) << "file and memory agree";
    EXPECT_TRUE(c.applied(a.state(), b.state().workspace.peerAccess.at(a.id())));
  }
}

TEST_F(WorkspaceSettingsTest, GuardedSettersLeaveUnchangedOrUnpairedTargetsAlone) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  a.trust({b.asPeer("Bravo")});
  a.start();
  pump();
  int presentations = 0;
  a.model->presentationPreferencesChanged = [&] { ++presentations; };
  const Uuid stranger = Uuid::random();

  // Unset already means shown, and the launcher's unset value is while-window-open.
  a.model->setShowsMenuBarIcon(true);
  a.model->setDockBehavior(WorkspaceDockBehavior::whileWindowOpen);
  a.model->rename(stranger, "Nobody");
  a.model->resetSettings(stranger);
  EXPECT_FALSE(fs::exists(a.stateFolder() / kPreferencesFile)) << "nothing was saved";
  EXPECT_EQ(presentations, 0);

  a.model->setShowsMenuBarIcon(false);
  a.model->setDockBehavior(WorkspaceDockBehavior::hidden);
  EXPECT_EQ(presentations, 2);
  EXPECT_EQ(WorkspacePreferencesStore(a.stateFolder()).load().showMenuBarIcon, false);

  // Share-on-paste is moot while continuous sending is on.
  a.model->feature<ClipboardFeature>().shareClipboard(b.id(), true);
  const auto withSending = a.model->preferences();
  a.model->feature<ClipboardFeature>().setShareOnPaste(b.id(), false);
  EXPECT_EQ(a.model->preferences(), withSending);

  // A name of only blanks and control characters clears the custom name.
  a.model->rename(b.id(), "Laptop");
  EXPECT_EQ(a.model->preferences().preferences(b.id()).customName, "Laptop");
  a.model->rename(b.id(), " \t\x01 ");
  EXPECT_EQ(a.model->preferences().preferences(b.id()).customName, std::nullopt);
  // The window's rename field: the name rule, never a refusal.
  const std::pair<std::string, std::optional<std::string>> names[] = {
      {"", std::nullopt},
      {std::string(200, 'x'), std::string(PeerPreferences::kMaximumNameCharacters, 'x')},
      {"Lap\ntop\x1b", "Lap top"},
  };
  for (const auto& [typed, stored] : names) {
    a.model->rename(b.id(), typed);
    EXPECT_EQ(a.model->preferences().preferences(b.id()).customName, stored) << typed;
  }
  EXPECT_FALSE(a.state().error);
}

TEST_F(WorkspaceSettingsTest, ARenamedDeviceTellsItsConnectedPeers) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  a.model->feature<PairingFeature>().renameLocal("  Studio ");
  pump();
  EXPECT_EQ(a.model->preferences().localName, "Studio");
  EXPECT_EQ(b.state().workspace.peers.at(0).name(), "Studio");
}

TEST_F(WorkspaceSettingsTest, IncomingControlNeedsTheInputPermissions) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  a.trust({b.asPeer("Bravo")});
  a.platform.nativePermissionCheck().accessibility = false;
  a.start();
  pump();
  const auto preferences = a.model->preferences();
  a.model->allowControl(b.id(), true);
  EXPECT_EQ(a.state().error, alert(SettingsAlert::enableAccessibility, {"Quandrel"}));
  EXPECT_EQ(a.model->preferences(), preferences);
  a.model->allowControl(b.id(), false);
  EXPECT_FALSE(a.model->preferences().preferences(b.id()).receiveInput) << "switching off needs no permission";
  EXPECT_TRUE(fs::exists(a.stateFolder() / kPreferencesFile));
}

TEST_F(WorkspaceSettingsTest, AccessRecordsAreSentOnlyWhenTheyChange) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  int heardAtB = 0;
  auto observation = b.model->observe([&] { ++heardAtB; });
  a.model->applyRules();
  a.model->feature<ArrangementFeature>().setEdgeHandoff(b.id(), false);  // saved, but no sharing rule changes
  pump();
  EXPECT_EQ(heardAtB, 0) << "an unchanged access record is not sent again";

  a.model->feature<ScreenViewFeature>().allowScreen(b.id(), false);
  pump();
  EXPECT_GT(heardAtB, 0);
  EXPECT_FALSE(b.state().workspace.peerAccess.at(a.id()).screen);
}

TEST_F(WorkspaceSettingsTest, AccessRefusedByThePeerLimitsWhatIsSentToIt) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  a.model->feature<ClipboardFeature>().shareClipboard(b.id(), true);
  pump();
  ASSERT_TRUE(a.state().rules.sendingClipboard.contains(b.id()));
  b.model->feature<ClipboardFeature>().acceptClipboard(a.id(), false);
  pump();
  EXPECT_FALSE(a.state().rules.sendingClipboard.contains(b.id()))
      << "a peer that refuses clipboard content gets none, whatever the preferences say";
  EXPECT_TRUE(a.model->preferences().preferences(b.id()).sendClipboard);
}

}  // namespace
}  // namespace quandrel::testing
