#include "app/features/apps_feature.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/features/diagnostics_feature.h"
#include "app/features/screen_view_feature.h"
#include "app/workspace_test_support.h"
#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/settings/workspace_preferences_store.h"
#include "engine/sharedwindows/remote_app_pipe.h"
#include "platform/fake/fake_child_processes.h"

// Application sharing between two workspace models on the fake network and
// the fake platform: a's window lists the applications b offers, follows
// them as they start and quit there, and lists nothing where b's rules or
// b's desktop do not let it share.

namespace quandrel::testing {
namespace {

platform::RunningApplication running(std::string identifier, std::string name) {
  return platform::RunningApplication{
      .identifier = std::move(identifier), .name = std::move(name), .processes = {600}, .regular = true};
}

// A shown document window of `application`.
platform::AccessWindow documentWindow(std::uint32_t id, std::string application) {
  platform::AccessWindow window;
  window.id = id;
  window.pid = 600;
  window.application = std::move(application);
  window.title = "Document";
  window.frame = {100, 100, 800, 600};
  window.onScreen = true;
  return window;
}

class AppsFeatureTest : public WorkspaceTest {
protected:
  // b's settings for a, changed by `edit`, saved before b starts.
  static void rulesForA(WorkspaceDevice& b, const WorkspaceDevice& a,
                        const std::function<void(PeerPreferences&)>& edit) {
    WorkspacePreferences preferences;
    PeerPreferences rules = PeerPreferences::defaults();
    edit(rules);
    preferences.set(rules, a.id());
    WorkspacePreferencesStore(b.stateFolder()).save(preferences);
  }

  // a (at 1) and b (at 2) connected on their control and view lanes.
  void connect() {
    connectPair(a_, b_);
    seesViewLanes(a_, b_, 2);
    seesViewLanes(b_, a_, 1);
    advance(0.5);
  }

  std::vector<std::string> namesOnA() {
    std::vector<std::string> names;
    for (const auto& app : a_.model->feature<AppsFeature>().availableSharedApps(b_.id())) names.push_back(app.name);
    return names;
  }

  WorkspaceDevice& a_ = addDevice(1);
  WorkspaceDevice& b_ = addDevice(2);
};

TEST_F(AppsFeatureTest, AListsTheApplicationsBOffersAndFollowsThemAsTheyStartAndQuit) {
  b_.platform.runningApplications().setApplications({running("org.example.Editor", "Editor")});
  connect();
  ASSERT_TRUE(a_.state().apps.connected.contains(b_.id()));
  EXPECT_EQ(namesOnA(), std::vector<std::string>{"Editor"});
  EXPECT_EQ(a_.state().apps.status.at(b_.id()), AppsStatus::none);

  b_.platform.runningApplications().setApplications(
      {running("org.example.Editor", "Editor"), running("org.example.Terminal", "Terminal")});
  b_.platform.runningApplications().notify(platform::RunningApplications::Notice::launched);
  advance(0.1);
  EXPECT_EQ(namesOnA(), (std::vector<std::string>{"Editor", "Terminal"}));
  b_.platform.runningApplications().setApplications({});
  b_.platform.runningApplications().notify(platform::RunningApplications::Notice::terminated);
  advance(0.1);
  EXPECT_TRUE(namesOnA().empty());
  EXPECT_EQ(a_.state().apps.status.at(b_.id()), AppsStatus::noApplications);
}

TEST_F(AppsFeatureTest, WithoutScreenSharingForANothingIsAskedOrOffered) {
  b_.platform.runningApplications().setApplications({running("org.example.Editor", "Editor")});
  rulesForA(b_, a_, [](PeerPreferences& rules) { rules.shareScreen = false; });
  connect();
  EXPECT_TRUE(namesOnA().empty());
  EXPECT_FALSE(a_.state().apps.catalogues.contains(b_.id()));
  EXPECT_TRUE(b_.model->feature<AppsFeature>().coordinator().host().inspect().catalogueWatchers.empty());
  a_.model->feature<AppsFeature>().browseApps(b_.id());
  advance(0.1);
  EXPECT_FALSE(a_.state().apps.status.contains(b_.id())) << "a's browse asks nothing, says nothing";
}

// b's rules change while both are connected: a's list goes with the right
// and comes back with it.
TEST_F(AppsFeatureTest, AListFollowsTheRightsBGivesWhileConnected) {
  b_.platform.runningApplications().setApplications({running("org.example.Editor", "Editor")});
  connect();
  ASSERT_EQ(namesOnA(), std::vector<std::string>{"Editor"});
  b_.model->feature<ScreenViewFeature>().allowScreen(a_.id(), false);
  advance(0.5);
  EXPECT_TRUE(namesOnA().empty());
  EXPECT_TRUE(b_.model->feature<AppsFeature>().coordinator().host().inspect().catalogueWatchers.empty());
  b_.model->feature<ScreenViewFeature>().allowScreen(a_.id(), true);
  advance(0.5);
  EXPECT_EQ(namesOnA(), std::vector<std::string>{"Editor"});
}

// An opened application's window list moves a's status line: it asks for
// a window while b shows none, and says nothing more once one is shown.
TEST_F(AppsFeatureTest, AnApplicationWithoutWindowsAsksForOne) {
  b_.platform.runningApplications().setApplications({running("org.example.Editor", "Editor")});
  connect();
  a_.model->feature<AppsFeature>().coordinator().client().open("org.example.Editor", b_.id(), false);
  advance(0.5);
  EXPECT_EQ(a_.state().apps.status.at(b_.id()), AppsStatus::openWindowThere);
  b_.platform.windowAccess().setWindows({documentWindow(7, "org.example.Editor")});
  advance(RemoteApplicationCoordinator::kRescanInterval + 0.5);
  EXPECT_EQ(a_.state().apps.status.at(b_.id()), AppsStatus::none);
  EXPECT_EQ(a_.model->feature<AppsFeature>().coordinator().client().inspect().windows.at(b_.id()).size(), 1u);
}

// An application opened from b's list is remembered for b with its name;
// the person ending its sharing forgets both, and nothing fails to save.
TEST_F(AppsFeatureTest, EndingTheSharingOfAnOpenedApplicationForgetsItWithItsName) {
  b_.platform.runningApplications().setApplications({running("org.example.Editor", "Editor")});
  connect();
  auto& apps = a_.model->feature<AppsFeature>();
  ASSERT_EQ(apps.availableSharedApps(b_.id()).size(), 1u);
  apps.openSharedApp(apps.availableSharedApps(b_.id()).front(), b_.id(), true);
  advance(0.1);
  const auto remembered = [&] { return WorkspacePreferencesStore(a_.stateFolder()).load().preferences(b_.id()); };
  EXPECT_EQ(remembered().sharedApplications, std::vector<std::string>{"org.example.Editor"});
  EXPECT_EQ(remembered().sharedApplicationNames,
            (std::map<std::string, std::string>{{"org.example.Editor", "Editor"}}));

  apps.disableSharedApp("org.example.Editor", b_.id());
  advance(0.1);
  EXPECT_FALSE(a_.state().error);
  EXPECT_EQ(remembered().sharedApplications, std::vector<std::string>{});
  EXPECT_EQ(remembered().sharedApplicationNames, (std::map<std::string, std::string>{}));
}

// Of eleven remembered applications that b offers, only the eight that b is
// asked to serve get a viewer.
TEST_F(AppsFeatureTest, AViewerStartsOnlyForAnApplicationThatWillBeServed) {
  a_.sharedAppViewers.program = a_.stateFolder() / "quandrel-viewer";
  std::ofstream(a_.sharedAppViewers.program) << "#!/bin/false\n";
  std::filesystem::permissions(a_.sharedAppViewers.program, std::filesystem::perms::owner_all);
  std::vector<platform::RunningApplication> offered;
  std::vector<std::string> remembered;
  for (int i = 0; i < 11; ++i) {
    const std::string id = "org.example.App" + std::to_string(i);
    offered.push_back(running(id, "App " + std::to_string(i)));
    remembered.push_back(id);
  }
  b_.platform.runningApplications().setApplications(offered);
  rulesForA(a_, b_, [&](PeerPreferences& rules) { rules.sharedApplications = remembered; });
  connect();
  ASSERT_NE(a_.platform.lastChildProcesses(), nullptr);
  EXPECT_EQ(a_.platform.lastChildProcesses()->launched().size(), RemoteApplicationClient::kMaximumOpenApplications);
}

TEST_F(AppsFeatureTest, ADesktopWithoutAWindowManagerSaysSoAndRefuses) {
  b_.platform.windowAccess().setWindowManagerPresent(false);
  b_.platform.runningApplications().setApplications({running("org.example.Editor", "Editor")});
  connect();
  EXPECT_EQ(b_.state().apps.sharing, AppsSharing::noWindowManager);
  EXPECT_EQ(a_.state().apps.sharing, AppsSharing::available);
  EXPECT_TRUE(namesOnA().empty());
  EXPECT_EQ(a_.state().apps.status.at(b_.id()), AppsStatus::notAllowed);

  b_.platform.windowAccess().setWindowManagerPresent(true);
  b_.platform.runningApplications().notify(platform::RunningApplications::Notice::windowManagerChanged);
  advance(0.1);
  EXPECT_EQ(b_.state().apps.sharing, AppsSharing::available);
  a_.model->feature<AppsFeature>().browseApps(b_.id());
  advance(0.1);
  EXPECT_EQ(namesOnA(), std::vector<std::string>{"Editor"});
}

TEST_F(AppsFeatureTest, OfferedApplicationsAreSortedIgnoringCaseWithoutViewers) {
  b_.platform.runningApplications().setApplications(
      {running("org.example.mail", "mail"), running("org.example.zed", "Zed"), running("org.example.Mail", "Mail"),
       running("org.example.beta", "beta")});
  connect();
  EXPECT_EQ(namesOnA(), (std::vector<std::string>{"beta", "Mail", "mail", "Zed"}))
      << "the catalogue's own order (Mail before mail) kept for equal names";
}

TEST_F(AppsFeatureTest, StoppingKeepsTheLastListButNoLink) {
  b_.platform.runningApplications().setApplications({running("org.example.Editor", "Editor")});
  connect();
  a_.model->setListening(false);
  advance(0.5);
  EXPECT_TRUE(a_.state().apps.connected.empty());
  EXPECT_EQ(namesOnA(), std::vector<std::string>{"Editor"});
}

// Quitting ends every link, which closes the applications opened from it:
// the viewers' presenter is gone by then and must not be reached.
TEST_F(AppsFeatureTest, QuittingWhileLinkedWithViewersEndsCleanly) {
  a_.sharedAppViewers.program = "/opt/quandrel/bin/quandrel-viewer";
  b_.platform.runningApplications().setApplications({running("org.example.Editor", "Editor")});
  connect();
  ASSERT_NE(a_.model->feature<AppsFeature>().presenter(), nullptr);
  ASSERT_FALSE(a_.state().apps.connected.empty());
  a_.model->terminate();
  advance(0.5);
}

TEST_F(AppsFeatureTest, AViewerTakingThisComputerFirstLetsItsControllersGoAndAGrantClearsTheStatus) {
  b_.platform.runningApplications().setApplications({running("org.example.Editor", "Editor")});
  connect();
  auto& apps = b_.model->feature<AppsFeature>();
  std::vector<std::string> steps;
  apps.onIncomingFocus = [&](std::function<void()> proceed) {
    steps.push_back("let go");
    proceed();
  };
  apps.coordinator().inputHost().onIncomingFocus([&] { steps.push_back("proceed"); });
  EXPECT_TRUE(steps.empty()) << "the hand-over waits for the main queue";
  advance(0.1);
  EXPECT_EQ(steps, (std::vector<std::string>{"let go", "proceed"}));

  // Without a handler the focus goes on at once (on the main queue).
  apps.onIncomingFocus = nullptr;
  apps.coordinator().inputHost().onIncomingFocus([&] { steps.push_back("proceed"); });
  advance(0.1);
  EXPECT_EQ(steps.size(), 3u);

  // Taking this computer back from a viewer that holds nothing goes on, on
  // the main queue.
  apps.reclaimIncomingInput([&] { steps.push_back("reclaimed"); });
  advance(0.1);
  EXPECT_EQ(steps.back(), "reclaimed");

  auto& viewing = a_.model->feature<AppsFeature>();
  viewing.browseApps(b_.id());
  viewing.coordinator().client().onFocus(b_.id(), 5, false);
  EXPECT_NE(a_.state().apps.status.at(b_.id()), AppsStatus::none) << "a refusal leaves the status";
  viewing.coordinator().client().onFocus(b_.id(), 5, true);
  EXPECT_EQ(a_.state().apps.status.at(b_.id()), AppsStatus::none);
}

// a views b's editor window in a viewer the test plays; what the viewer
// reports presented is recorded for b while a's diagnostics run, reaches
// a's own diagnostics lines about b, and is dropped while they are off.
TEST_F(AppsFeatureTest, AViewedWindowUnderDiagnosticsYieldsPresentedRecordsAndWithoutThemNone) {
  using M = RemoteAppLocalMessage;
  a_.sharedAppViewers.program = a_.stateFolder() / "quandrel-viewer";
  std::ofstream(a_.sharedAppViewers.program) << "#!/bin/false\n";
  std::filesystem::permissions(a_.sharedAppViewers.program, std::filesystem::perms::owner_all);
  b_.platform.runningApplications().setApplications({running("org.example.Editor", "Editor")});
  connect();
  auto& apps = a_.model->feature<AppsFeature>();
  apps.openSharedApp(apps.availableSharedApps(b_.id()).front(), b_.id(), false);
  advance(0.1);
  ASSERT_NE(a_.platform.lastChildProcesses(), nullptr);
  const auto launched = a_.platform.lastChildProcesses()->launched();
  ASSERT_EQ(launched.size(), 1u);

  // The viewer, on pipes of its own.
  DrainableMainQueue viewerQueue;
  std::vector<M> received;
  RemoteAppPipe viewer(std::move(*launched[0].standardInput->duplicate()),
                       std::move(*launched[0].standardOutput->duplicate()), viewerQueue);
  viewer.receive = [&](const M& message, const Bytes&) { received.push_back(message); };
  viewer.start();
  const auto until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) {
      advance(0.01);
      viewerQueue.waitAndDrain(0.005);
    }
    return done();
  };
  const auto lastFrame = [&]() -> const M* {
    for (auto it = received.rbegin(); it != received.rend(); ++it) {
      if (it->kind == M::kFrame) return &*it;
    }
    return nullptr;
  };
  viewer.send(M(M::kReady));
  const RemoteApplicationWindow window{7,           "org.example.Editor", "Document", {0, 0, 800, 600}, std::nullopt,
                                       std::nullopt};
  ASSERT_TRUE(until([&] { return !received.empty(); }));
  apps.coordinator().client().onWindows(b_.id(), "org.example.Editor", {window}, std::nullopt);

  std::uint64_t sequence = 0;
  // b's next frame reaches the viewer, which presents it with `generation`.
  const auto present = [&](const std::optional<Uuid>& generation) {
    const RemoteViewFrame frame{.id = Uuid::random(),
                                .session = Uuid::random(),
                                .sequence = ++sequence,
                                .width = 800,
                                .height = 600,
                                .byteCount = 1200};
    apps.coordinator().client().onFrame(b_.id(), window, frame, Bytes(1200, 1));
    EXPECT_TRUE(until([&] { return lastFrame() && lastFrame()->frame && lastFrame()->frame->sequence == sequence; }));
    M presented(M::kPresented);
    presented.frame = frame;
    presented.diagnosticGeneration = generation;
    presented.geometry = json::Json{{"stage", "presented"}, {"width", 800}, {"height", 600}};
    viewer.send(presented);
    // The pipe keeps order: the answer to a "ready" sent after it comes once
    // the program has handled the presented frame.
    const auto configurations = [&] { return std::ranges::count(received, M::kConfiguration, &M::kind); };
    const auto before = configurations();
    viewer.send(M(M::kReady));
    EXPECT_TRUE(until([&] { return configurations() > before; }));
  };
  const auto logLines = [&] {
    pump();
    std::vector<json::Json> lines;
    std::ifstream in(a_.stateFolder() / "Diagnostics" / "current.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  };

  // Off: frames carry no diagnostics, and a presented frame is not recorded
  // whatever generation it names.
  present(Uuid::random());
  ASSERT_NE(lastFrame(), nullptr);
  EXPECT_FALSE(lastFrame()->diagnosticGeneration);
  EXPECT_FALSE(apps.takeDiagnostics(b_.id()));

  // On: frames name the period's generation, the viewer's answer with it is
  // recorded and goes into the next line about b.
  a_.model->feature<DiagnosticsFeature>().setDiagnosticsEnabled(true);
  advance(0.5);  // the exchange settles: each of its changes starts a new period
  present(std::nullopt);
  ASSERT_TRUE(lastFrame()->diagnosticGeneration);
  EXPECT_TRUE(lastFrame()->diagnosticUntil);
  present(lastFrame()->diagnosticGeneration);
  present(Uuid::random());
  advance(DiagnosticsFeature::kDiagnosticsInterval);
  std::vector<json::Json> recorded;
  for (const auto& line : logLines()) {
    if (line["peer"] == b_.idText() && line["remote"] == false && line["snapshot"].contains("sharedWindows")) {
      recorded.push_back(line["snapshot"]["sharedWindows"]);
    }
  }
  ASSERT_EQ(recorded.size(), 1u) << "one report takes the recording";
  const auto& samples = recorded[0]["samples"];
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0]["frames"], 1);
  EXPECT_EQ(samples[0]["geometry"]["stage"], "presented");
  EXPECT_EQ(samples[0]["maximumBytes"], 1200);
  EXPECT_FALSE(apps.takeDiagnostics(b_.id())) << "taken by the report";

  // Switched off again: nothing is recorded any more.
  a_.model->feature<DiagnosticsFeature>().setDiagnosticsEnabled(false);
  present(std::nullopt);
  EXPECT_FALSE(lastFrame()->diagnosticGeneration);
  a_.model->terminate();
  advance(0.1);
}

}  // namespace
}  // namespace quandrel::testing
