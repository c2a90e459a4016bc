#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/workspace_model.h"
#include "app/workspace_test_support.h"
#include "engine/settings/workspace_preferences_store.h"

namespace quandrel::testing {
namespace {

using PeerSet = WorkspaceState::PeerSet;

class WorkspaceDiagnosticsTest : public WorkspaceTest {
protected:
  // Every parsed line of the device's "current.jsonl" (after its writer ran).
  std::vector<json::Json> log(WorkspaceDevice& device) {
    pump();
    std::vector<json::Json> lines;
    std::ifstream in(device.stateFolder() / "Diagnostics" / "current.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
  static std::size_t linesAbout(const std::vector<json::Json>& lines, const WorkspaceDevice& peer, bool remote) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const json::Json& line) {
      return line["peer"] == peer.idText() && line["remote"] == remote;
    }));
  }
};

TEST_F(WorkspaceDiagnosticsTest, SwitchPublishesAtOnceAndTicksEveryTwoSeconds) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  int announcements = 0;
  auto observation = a.model->observe([&] { ++announcements; });

  a.model->feature<DiagnosticsFeature>().setDiagnosticsEnabled(true);
  EXPECT_TRUE(a.state().diagnostics.enabled);
  EXPECT_GT(announcements, 0);
  EXPECT_TRUE(a.model->feature<DiagnosticsFeature>().diagnostics().locallyEnabled());
  // A second synchronisation keeps one timer: still one line per tick.
  a.model->feature<DiagnosticsFeature>().syncDiagnosticsState();
  advance(1.9);
  EXPECT_TRUE(log(a).empty());
  advance(0.2);
  EXPECT_EQ(linesAbout(log(a), b, false), 1u);
  advance(2.0);
  EXPECT_EQ(linesAbout(log(a), b, false), 2u);

  a.model->feature<DiagnosticsFeature>().setDiagnosticsEnabled(false);
  EXPECT_FALSE(a.state().diagnostics.enabled);
  EXPECT_TRUE(a.state().diagnostics.peers.empty());
  advance(4.0);
  EXPECT_EQ(log(a).size(), 2u);
}

TEST_F(WorkspaceDiagnosticsTest, OwnLinesCarryTheInputLatencyMeasuredTowardThePeer) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  a.model->feature<DiagnosticsFeature>().setDiagnosticsEnabled(true);
  // The first tick arms the measurement and starts a collection; its own
  // line has no input sample yet. The next one carries it, with the gap
  // between the two ticks.
  advance(2.05);
  auto lines = log(a);
  ASSERT_EQ(linesAbout(lines, b, false), 1u);
  EXPECT_FALSE(lines.back()["snapshot"].contains("input"));
  advance(2.0);
  lines = log(a);
  ASSERT_EQ(linesAbout(lines, b, false), 2u);
  ASSERT_TRUE(lines.back()["snapshot"].contains("input")) << lines.back().dump();
  EXPECT_NEAR(lines.back()["snapshot"]["input"]["reportIntervalMS"].get<double>(), 2000, 50);
  // This machine's own screen environment and its proximity facts about B.
  EXPECT_TRUE(lines.back()["snapshot"].contains("environment"));
  ASSERT_TRUE(lines.back()["snapshot"].contains("proximity"));
  EXPECT_EQ(lines.back()["snapshot"]["proximity"]["state"], "unknown");
}

TEST_F(WorkspaceDiagnosticsTest, PeerReportsArriveOnlyWhileBothSidesAgree) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  ASSERT_TRUE(a.state().workspace.peerAccess.at(b.id()).control);

  a.model->feature<DiagnosticsFeature>().setDiagnosticsEnabled(true);
  a.model->feature<DiagnosticsFeature>().requestPeerDiagnostics(b.id(), true);
  advance(0.5);
  EXPECT_EQ(a.model->feature<DiagnosticsFeature>().diagnostics().requestedPeers(), PeerSet{b.id()});
  EXPECT_TRUE(b.state().diagnostics.enabled);  // on at A's request
  EXPECT_FALSE(b.model->feature<DiagnosticsFeature>().diagnostics().locallyEnabled());

  advance(4.5);
  EXPECT_EQ(a.state().diagnostics.peers, PeerSet{b.id()});
  const auto lines = log(a);
  EXPECT_GE(linesAbout(lines, b, true), 1u);  // B's report, as received
  EXPECT_GE(linesAbout(lines, b, false), 1u);
  EXPECT_GE(linesAbout(log(b), a, false), 1u);

  // B's user switches off: the lease ends, and from A's next tick on A no
  // longer counts B as reporting.
  b.model->feature<DiagnosticsFeature>().setDiagnosticsEnabled(false);
  advance(0.5);
  EXPECT_FALSE(b.state().diagnostics.enabled);
  EXPECT_FALSE(a.model->feature<DiagnosticsFeature>().diagnostics().peersReporting().contains(b.id()));
  advance(2.0);
  EXPECT_TRUE(a.state().diagnostics.peers.empty());
  const auto received = linesAbout(log(a), b, true);
  advance(6.0);
  EXPECT_FALSE(b.state().diagnostics.enabled);  // A's renewals carry the declined token
  EXPECT_EQ(linesAbout(log(a), b, true), received);
}

TEST_F(WorkspaceDiagnosticsTest, RequestsNeedAConnectedPeerThatGrantsControl) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  // B blocks incoming control, so its access record grants A none.
  WorkspacePreferences blocked;
  blocked.blockIncomingControl = true;
  WorkspacePreferencesStore(b.stateFolder()).save(blocked);
  connectPair(a, b);
  ASSERT_FALSE(a.state().workspace.peerAccess.at(b.id()).control);

  a.model->feature<DiagnosticsFeature>().setDiagnosticsEnabled(true);
  a.model->feature<DiagnosticsFeature>().requestPeerDiagnostics(b.id(), true);
  a.model->feature<DiagnosticsFeature>().requestPeerDiagnostics(Uuid::random(), true);
  advance(0.5);
  EXPECT_TRUE(a.model->feature<DiagnosticsFeature>().diagnostics().requestedPeers().empty());
  EXPECT_FALSE(b.state().diagnostics.enabled);
}

TEST_F(WorkspaceDiagnosticsTest, UserDefaultsSwitchOnAndAskTheNamedPeer) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  TestFolder config;
  UserDefaults defaults(config.path() / "user-defaults.json");
  defaults.set("diagnosticsEnabled", true);
  defaults.set("diagnosticsPeers", json::Json::array({b.idText(), "not a peer", 7}));
  a.userDefaults = &defaults;
  connectPair(a, b);
  EXPECT_TRUE(a.state().diagnostics.enabled);
  EXPECT_EQ(a.model->feature<DiagnosticsFeature>().diagnostics().requestedPeers(), PeerSet{b.id()});
  advance(4.5);
  EXPECT_EQ(a.state().diagnostics.peers, PeerSet{b.id()});
}

TEST_F(WorkspaceDiagnosticsTest, DisconnectingEndsThePeersLease) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);
  a.model->feature<DiagnosticsFeature>().setDiagnosticsEnabled(true);
  a.model->feature<DiagnosticsFeature>().requestPeerDiagnostics(b.id(), true);
  advance(0.5);
  ASSERT_TRUE(b.state().diagnostics.enabled);
  a.model->setListening(false);
  advance(0.5);
  EXPECT_FALSE(b.state().diagnostics.enabled);
  EXPECT_TRUE(a.model->feature<DiagnosticsFeature>().diagnostics().requestedPeers().empty());
}

TEST_F(WorkspaceDiagnosticsTest, RevealCreatesThePrivateFolderAndOpensIt) {
  auto& a = addDevice(1);
  a.start();
  pump();
  const auto folder = a.stateFolder() / "Diagnostics";
  ASSERT_FALSE(std::filesystem::exists(folder));
  a.model->feature<DiagnosticsFeature>().revealDiagnostics();
  pump();
  struct stat facts {};
  ASSERT_EQ(::stat(folder.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  EXPECT_EQ(a.platform.folderOpener().opened(), std::vector<std::filesystem::path>{folder});
  EXPECT_FALSE(a.state().error);

  // Nothing can show it: the alert names the folder, every time it is asked.
  a.platform.folderOpener().failOpening(platform::PlatformError::failed("no handler"));
  const WorkspaceAlert named = UserText<DesktopNotice>(DesktopNotice::folderNotShown, {folder.string()});
  for (int press = 0; press < 2; ++press) {
    a.model->feature<DiagnosticsFeature>().revealDiagnostics();
    pump();
    EXPECT_EQ(a.state().error, std::optional(named));
    a.model->dismissError();
  }
  EXPECT_EQ(a.platform.folderOpener().opened().size(), 3u);
}

}  // namespace
}  // namespace quandrel::testing
