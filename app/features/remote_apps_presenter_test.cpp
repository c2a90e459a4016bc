#include "app/features/remote_apps_presenter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "ipc/frame_io.h"
#include "platform/fake/fake_child_processes.h"
#include "runtime/atomic_file.h"
#include "runtime/json.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"

namespace quandrel {
namespace {

using M = RemoteAppLocalMessage;

// What the presenter asked of application sharing, in order.
class RecordingRequests final : public SharedAppRequests {
public:
  void open(const std::string& bundle, const Uuid&, bool activate) override {
    calls.push_back("open " + bundle + (activate ? " activate" : ""));
  }
  void closeApplication(const std::string& bundle, const Uuid&) override {
    calls.push_back("closeApplication " + bundle);
  }
  void viewWindow(const RemoteApplicationWindow& window, const Uuid&, RemoteViewQuality) override {
    calls.push_back("viewWindow " + std::to_string(window.id));
  }
  void closeWindow(std::uint32_t window, const Uuid&) override {
    calls.push_back("closeWindow " + std::to_string(window));
  }
  void resize(std::uint32_t window, const Uuid&, const DisplayPacket& size, std::optional<std::uint64_t>) override {
    calls.push_back("resize " + std::to_string(window) + " " + std::to_string(static_cast<int>(size.width)));
  }
  void presented(const RemoteViewFrame&, const Uuid&) override { calls.push_back("presented"); }
  void decodingFailed(const RemoteViewFrame&, const Uuid&, bool codecFailure) override {
    calls.push_back(codecFailure ? "decodingFailed codec" : "decodingFailed presentation");
  }
  void focus(std::uint32_t window, const Uuid&) override { calls.push_back("focus " + std::to_string(window)); }
  void blur(std::optional<std::uint32_t> window, std::optional<Uuid> peer) override {
    calls.push_back("blur " + (window ? std::to_string(*window) : std::string("-")) + (peer ? " peer" : " -"));
  }
  void input(const InputPacket& packet, std::uint32_t window, const Uuid&,
             const std::optional<std::string>& layout) override {
    calls.push_back("input " + std::to_string(window) + " " + std::to_string(packet.type) + " " + layout.value_or("-"));
  }
  std::vector<std::string> calls;
};

// One viewer played by the test over the pipes the presenter handed to the
// fake child.
struct PlayedViewer {
  std::unique_ptr<RemoteAppPipe> pipe;
  std::vector<std::pair<M, Bytes>> received;
  bool closed = false;
};

class RemoteAppsPresenterTest : public ::testing::Test {
protected:
  RemoteAppsPresenterTest() {
    std::filesystem::create_directories(root_);
    std::ofstream(viewerProgram_) << "#!/bin/false\n";
    ::chmod(viewerProgram_.c_str(), 0700);
    presenter_.onUserClosed = [this](const Uuid&, const std::string& bundle) { userClosed_.push_back(bundle); };
  }
  ~RemoteAppsPresenterTest() override { std::filesystem::remove_all(root_); }

  // Plays the viewer of the latest launch.
  PlayedViewer& play() {
    const auto launched = processes_.launched().back();
    auto viewer = std::make_unique<PlayedViewer>();
    auto input = launched.standardInput->duplicate();
    auto output = launched.standardOutput->duplicate();
    viewer->pipe = std::make_unique<RemoteAppPipe>(std::move(*input), std::move(*output), main_);
    viewer->pipe->receive = [raw = viewer.get()](const M& message, const Bytes& payload) {
      raw->received.emplace_back(message, payload);
    };
    viewer->pipe->onClosed = [raw = viewer.get()] { raw->closed = true; };
    viewer->pipe->start();
    viewers_.push_back(std::move(viewer));
    return *viewers_.back();
  }
  template <typename Done>
  void drainUntil(Done done) {
    for (int i = 0; i < 300 && !done(); ++i) main_.waitAndDrain(0.01);
  }
  // Waits until the viewer received `count` messages.
  void receiveAtLeast(PlayedViewer& viewer, std::size_t count) {
    drainUntil([&] { return viewer.received.size() >= count; });
  }
  static std::vector<std::string> kinds(const PlayedViewer& viewer) {
    std::vector<std::string> kinds;
    for (const auto& [message, payload] : viewer.received) kinds.push_back(message.kind);
    return kinds;
  }
  static RemoteApplicationWindow window(std::uint32_t id, const std::string& bundle = kBundle) {
    return RemoteApplicationWindow{id, bundle, "Title", {0, 0, 800, 600}, std::nullopt, std::nullopt};
  }
  void settleOn(const std::function<bool()>& done) { drainUntil(done); }

  static constexpr const char* kBundle = "org.example.Editor";
  std::filesystem::path root_ = std::filesystem::temp_directory_path() /
                                ("presenter-test-" + std::to_string(::getpid()) + "-" + Uuid::random().toString());
  std::filesystem::path viewerProgram_ = root_ / "quandrel-viewer";
  DrainableMainQueue main_;
  ManualScheduler clock_{50};
  platform::FakeChildProcesses processes_{main_};
  RecordingRequests requests_;
  std::vector<ViewerDesktopEntry> entries_;
  RemoteAppsPresenter presenter_{{
      .root = root_,
      .apps = requests_,
      .processes = &processes_,
      .viewerProgram = viewerProgram_,
      .desktopEntry =
          [this](const ViewerDesktopEntry& entry) {
            entries_.push_back(entry);
            return std::optional<std::string>(entry.listed ? "[Desktop Entry]\nlisted\n" : "[Desktop Entry]\n");
          },
      // Marks what it badged with one more byte (still a small PNG).
      .badge = [](const Bytes& png) -> std::optional<Bytes> {
        Bytes badged = png;
        badged.push_back(0xB0);
        return badged;
      },
      .menuFolder = root_ / "applications",
      .clock = clock_,
      .mainQueue = main_,
      .noWindowText = [] { return std::string("Open a window there"); },
      .keyboardLayout = [] { return std::optional<std::string>("us"); },
      .recordPresentation =
          [this](const Uuid&, const Uuid& generation, const RemoteViewFrame& frame, const json::Json& geometry) {
            recorded_.emplace_back(generation, frame.sequence, geometry);
          },
  }};
  std::vector<std::tuple<Uuid, std::uint64_t, json::Json>> recorded_;
  const Uuid peer_ = Uuid::random();
  std::vector<std::unique_ptr<PlayedViewer>> viewers_;
  std::vector<std::string> userClosed_;
};

TEST_F(RemoteAppsPresenterTest, OpeningGeneratesTheFolderAndStartsTheViewerWithoutPeerTextInItsArguments) {
  const RemoteApplication app{kBundle, "Edit/or $(rm -rf) %s\nName=evil"};
  ASSERT_TRUE(presenter_.open(peer_, app, false, "Desk"));
  const auto launched = processes_.launched();
  ASSERT_EQ(launched.size(), 1u);
  const auto folder = presenter_.folderOf(peer_, kBundle);
  EXPECT_EQ(launched[0].program, viewerProgram_.string());
  EXPECT_EQ(launched[0].arguments,
            (std::vector<std::string>{"--parent-pipes", "--background", "--viewer-folder", folder.string()}));
  EXPECT_EQ(folder.filename().string().size(), RemoteAppsPresenter::kDigestCharacters);
  EXPECT_EQ(folder.parent_path(), root_ / "SharedApps");

  const auto metadata = json::parse(readFileBounded(folder / "metadata.json", 65536));
  EXPECT_EQ(metadata.at("name"), app.name + " - Desk");
  EXPECT_EQ(metadata.at("bundle"), kBundle);
  EXPECT_EQ(metadata.at("peer"), peer_.toString());
  ASSERT_EQ(entries_.size(), 2u) << "the folder's entry and the menus' one";
  EXPECT_EQ(entries_[0].name, app.name + " - Desk");
  for (const auto& argument : entries_[0].exec) EXPECT_EQ(argument.find("Edit"), std::string::npos);
  EXPECT_TRUE(entries_[0].windowClass.starts_with("quandrel.remoteapp."));
  EXPECT_FALSE(entries_[0].listed);
  EXPECT_TRUE(entries_[1].listed);
  EXPECT_TRUE(std::filesystem::exists(folder / "viewer.desktop"));
  EXPECT_EQ(requests_.calls, (std::vector<std::string>{"open org.example.Editor"}));
}

TEST_F(RemoteAppsPresenterTest, WindowsWaitForReadyThenStreamAndADroppedWindowCloses) {
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, true, "Desk"));
  auto& viewer = play();
  presenter_.windows(peer_, kBundle, {window(5), window(7)}, std::nullopt);
  EXPECT_EQ(requests_.calls, (std::vector<std::string>{"open org.example.Editor activate"})) << "not ready: no stream";
  viewer.pipe->send(M(M::kReady));
  receiveAtLeast(viewer, 3);
  EXPECT_EQ(kinds(viewer), (std::vector<std::string>{"configuration", "window", "window"}));
  EXPECT_EQ(viewer.received[0].first.syncKeyboardLayout, true);
  EXPECT_EQ(requests_.calls.size(), 3u);
  EXPECT_EQ(requests_.calls[1], "viewWindow 5");

  presenter_.windows(peer_, kBundle, {window(5)}, std::nullopt);
  receiveAtLeast(viewer, 5);
  EXPECT_EQ(viewer.received[3].first.kind, "closed");
  EXPECT_EQ(viewer.received[3].first.windowID, 7u);
  EXPECT_EQ(requests_.calls[3], "closeWindow 7");

  RemoteViewFrame frame{
      .id = Uuid::random(), .session = Uuid::random(), .sequence = 1, .width = 2, .height = 2, .byteCount = 3};
  presenter_.frame(peer_, window(5), frame, Bytes{1, 2, 3});
  presenter_.resized(peer_, 5, 9, std::nullopt, false);
  presenter_.windowEnded(peer_, 5);
  presenter_.windowEnded(peer_, 99);
  receiveAtLeast(viewer, 8);
  ASSERT_EQ(viewer.received.size(), 8u);
  EXPECT_EQ(viewer.received[5].first.kind, "frame");
  EXPECT_EQ(viewer.received[5].second, (Bytes{1, 2, 3}));
  EXPECT_EQ(viewer.received[6].first.resizeID, 9u);
  EXPECT_EQ(viewer.received[7].first.kind, "closed");

  // The viewer was opened in front, so it had the focus: it gives it up.
  presenter_.windows(peer_, kBundle, {}, std::nullopt);
  receiveAtLeast(viewer, 11);
  EXPECT_EQ(viewer.received[9].first.kind, "blurred");
  EXPECT_EQ(viewer.received.back().first.kind, "status");
  EXPECT_EQ(viewer.received.back().first.text, "Open a window there");
}

TEST_F(RemoteAppsPresenterTest, ViewerRequestsReachApplicationSharingOnlyForKnownWindows) {
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, false, "Desk"));
  auto& viewer = play();
  presenter_.windows(peer_, kBundle, {window(5)}, std::nullopt);
  viewer.pipe->send(M(M::kReady));
  receiveAtLeast(viewer, 2);  // the configuration and the window
  requests_.calls.clear();
  const auto send = [&](M message) { viewer.pipe->send(message); };
  M resize(M::kResize);
  resize.windowID = 5;
  resize.size = DisplayPacket{0, 0, 900, 700};
  resize.resizeID = 1;
  send(resize);
  resize.windowID = 6;
  send(resize);  // unknown window
  M failed(M::kDecodeFailed);
  failed.frame = RemoteViewFrame{
      .id = Uuid::random(), .session = Uuid::random(), .sequence = 1, .width = 2, .height = 2, .byteCount = 3};
  failed.text = "Codec";  // another letter case: a presentation failure
  send(failed);
  send(M("somethingNew"));
  M closeZero(M::kClose);
  closeZero.windowID = 0;
  send(closeZero);
  M suspend(M::kSuspend);
  suspend.windowID = 5;
  send(suspend);
  M resume(M::kResume);
  resume.windowID = 5;
  send(resume);
  send(M(M::kQuit));
  drainUntil([&] { return !userClosed_.empty(); });
  EXPECT_EQ(requests_.calls,
            (std::vector<std::string>{"resize 5 900", "decodingFailed presentation", "closeWindow 5", "viewWindow 5"}));
  EXPECT_EQ(userClosed_, (std::vector<std::string>{kBundle}));
}

TEST_F(RemoteAppsPresenterTest, AViewerThatEndsOrBreaksItsPipeIsClosedAloneAndTheAppOpensAgain) {
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, false, "Desk"));
  auto& first = play();
  ASSERT_TRUE(presenter_.open(peer_, {"org.example.Other", "Other"}, false, "Desk"));
  auto& second = play();
  presenter_.windows(peer_, kBundle, {window(5)}, std::nullopt);
  requests_.calls.clear();

  // The first writes bytes that are no frame: its pipe closes, its entry goes.
  const auto launched = processes_.launched();
  ASSERT_TRUE(ipc::writeAll(launched[0].standardOutput->get(), Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
  drainUntil([&] { return presenter_.openApplications(peer_).size() == 1; });
  EXPECT_EQ(presenter_.openApplications(peer_), (std::vector<RemoteApplication>{{"org.example.Other", "Other"}}));
  EXPECT_EQ(requests_.calls, (std::vector<std::string>{"closeWindow 5", "closeApplication org.example.Editor"}));
  EXPECT_EQ(processes_.launched()[0].terminations, (std::vector<double>{RemoteAppsPresenter::kTerminateGrace}));
  drainUntil([&] { return first.closed; });
  EXPECT_TRUE(first.closed);
  EXPECT_FALSE(second.closed);

  // The second crashes: its entry goes too, and the application opens again.
  processes_.exit(launched[1].pid, 139);
  drainUntil([&] { return presenter_.openApplications(peer_).empty(); });
  EXPECT_TRUE(presenter_.openApplications(peer_).empty());
  ASSERT_TRUE(presenter_.open(peer_, {"org.example.Other", "Other"}, true, "Desk"));
  EXPECT_EQ(processes_.launched().size(), 3u);
}

TEST_F(RemoteAppsPresenterTest, ARunningViewerIsReusedAndOnlyAnActivatingOpenBringsItForward) {
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, false, "Desk"));
  auto& viewer = play();
  std::vector<bool> focus;
  presenter_.onWindowFocus = [&](bool focused) { focus.push_back(focused); };
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, false, "Desk"));
  EXPECT_TRUE(focus.empty());
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, true, "Desk"));
  EXPECT_EQ(focus, std::vector<bool>{true});
  receiveAtLeast(viewer, 1);
  EXPECT_EQ(kinds(viewer), std::vector<std::string>{"activate"});
  EXPECT_EQ(processes_.launched().size(), 1u);
  presenter_.close(peer_, std::nullopt);
  EXPECT_EQ(focus, (std::vector<bool>{true, false}));
}

TEST_F(RemoteAppsPresenterTest, OnlyASmallPngIconIsPassedOnAndCached) {
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, false, "Desk"));
  auto& viewer = play();
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 64, 0, 0, 0, 64};
  png.resize(40);
  Bytes huge = png;
  huge[18] = 0x7f;  // declares a picture far beyond the cap
  presenter_.windows(peer_, kBundle, {window(5)}, huge);
  presenter_.windows(peer_, kBundle, {window(5)}, png);
  receiveAtLeast(viewer, 1);
  ASSERT_EQ(viewer.received.size(), 1u);
  // What the viewer shows and the cache keeps is badged.
  Bytes badged = png;
  badged.push_back(0xB0);
  EXPECT_EQ(viewer.received[0].first.kind, "icon");
  EXPECT_EQ(viewer.received[0].second, badged);
  const auto cache = root_ / "SharedApps" /
                     (RemoteAppsPresenter::digest(RemoteAppsPresenter::entryKey(peer_, kBundle)) + "-icon.png");
  EXPECT_EQ(readFileBounded(cache, 65536), badged);
  // The next start of the same viewer finds it.
  presenter_.close(peer_, std::nullopt);
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, false, "Desk"));
  EXPECT_EQ(entries_.back().icon, presenter_.folderOf(peer_, kBundle) / "icon.png");
}

// An opened application is listed in the desktop's menus, by its window
// class, and leaves them with its folder when it is forgotten (alone, or
// with every application of its peer); a closed viewer stays listed.
TEST_F(RemoteAppsPresenterTest, AnOpenedApplicationIsListedInTheMenusUntilItIsForgotten) {
  const Uuid other = Uuid::random();
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, false, "Desk"));
  ASSERT_TRUE(presenter_.open(peer_, {"org.example.Mail", "Mail"}, false, "Desk"));
  ASSERT_TRUE(presenter_.open(other, {kBundle, "Editor"}, false, "Studio"));
  const auto listed = [&](const Uuid& peer, const std::string& bundle) {
    const std::string digest = RemoteAppsPresenter::digest(RemoteAppsPresenter::entryKey(peer, bundle));
    const auto file = root_ / "applications" / ("quandrel.remoteapp." + digest + ".desktop");
    return std::filesystem::exists(file) && std::filesystem::exists(presenter_.folderOf(peer, bundle));
  };
  EXPECT_EQ(readFileBounded(root_ / "applications" /
                                (entries_.back().windowClass + std::string(RemoteAppsPresenter::kMenuEntrySuffix)),
                            4096),
            bytesOf("[Desktop Entry]\nlisted\n"));
  presenter_.close(peer_, std::nullopt);
  EXPECT_TRUE(listed(peer_, kBundle) && listed(peer_, "org.example.Mail")) << "closing forgets nothing";

  presenter_.forget(peer_, std::string(kBundle));
  EXPECT_FALSE(listed(peer_, kBundle));
  EXPECT_TRUE(listed(peer_, "org.example.Mail"));
  presenter_.forget(peer_, std::nullopt);
  EXPECT_FALSE(listed(peer_, "org.example.Mail"));
  EXPECT_TRUE(listed(other, kBundle)) << "another peer's stays";
  EXPECT_EQ(processes_.launched().size(), 3u);
}

TEST_F(RemoteAppsPresenterTest, FocusAndInputOfAViewerReachApplicationSharingOnlyForItsWindows) {
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, false, "Desk"));
  auto& viewer = play();
  presenter_.windows(peer_, kBundle, {window(5)}, std::nullopt);
  viewer.pipe->send(M(M::kReady));
  receiveAtLeast(viewer, 2);
  requests_.calls.clear();
  std::vector<bool> focus;
  presenter_.onWindowFocus = [&](bool focused) { focus.push_back(focused); };
  const auto input = [](std::uint32_t window, std::uint32_t type) {
    M message(M::kInput);
    message.windowID = window;
    message.input = InputPacket(type);
    return message;
  };
  M focusMessage(M::kFocus);
  focusMessage.windowID = 6;  // not a window of this viewer
  viewer.pipe->send(focusMessage);
  focusMessage.windowID = 5;
  viewer.pipe->send(focusMessage);
  viewer.pipe->send(input(5, 10));  // key down: with the layout, counts as work
  viewer.pipe->send(input(5, 1));   // mouse down: no layout
  viewer.pipe->send(input(5, 12));  // modifier change
  viewer.pipe->send(input(6, 10));  // unknown window
  M noPacket(M::kInput);
  noPacket.windowID = 5;
  viewer.pipe->send(noPacket);
  drainUntil([&] { return requests_.calls.size() >= 4; });
  EXPECT_EQ(requests_.calls, (std::vector<std::string>{"focus 5", "input 5 10 us", "input 5 1 -", "input 5 12 us"}));
  EXPECT_EQ(focus, std::vector<bool>{true});
  EXPECT_TRUE(presenter_.synchronizesFocusedLayout());

  // Without layout sync for the peer no layout travels.
  presenter_.setLayoutSync(false, peer_);
  EXPECT_FALSE(presenter_.synchronizesFocusedLayout());
  requests_.calls.clear();
  viewer.pipe->send(input(5, 11));
  drainUntil([&] { return !requests_.calls.empty(); });
  EXPECT_EQ(requests_.calls, std::vector<std::string>{"input 5 11 -"});

  // A blur of another window tells application sharing but keeps the focus;
  // "inactive" gives it up.
  requests_.calls.clear();
  M blur(M::kBlur);
  blur.windowID = 7;
  viewer.pipe->send(blur);
  viewer.pipe->send(M(M::kInactive));
  viewer.pipe->send(M(M::kInactive));  // nothing focused any more: nothing
  drainUntil([&] { return requests_.calls.size() >= 2; });
  for (int i = 0; i < 20; ++i) main_.waitAndDrain(0.005);
  EXPECT_EQ(requests_.calls, (std::vector<std::string>{"blur 7 peer", "blur - peer"}));
  EXPECT_EQ(focus, (std::vector<bool>{true, false}));
}

TEST_F(RemoteAppsPresenterTest, FocusAnswersReachTheViewerOfTheWindowAndARefusalOfTheFocusedOneClearsIt) {
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, false, "Desk"));
  auto& viewer = play();
  presenter_.windows(peer_, kBundle, {window(5), window(7)}, std::nullopt);
  viewer.pipe->send(M(M::kReady));
  receiveAtLeast(viewer, 3);
  const std::size_t before = viewer.received.size();
  std::vector<bool> focus;
  presenter_.onWindowFocus = [&](bool focused) { focus.push_back(focused); };
  M focusMessage(M::kFocus);
  focusMessage.windowID = 5;
  viewer.pipe->send(focusMessage);
  drainUntil([&] { return !focus.empty(); });

  presenter_.focused(peer_, 5, true);
  presenter_.focused(peer_, 7, false);   // not the focused window: focus stays
  presenter_.focused(peer_, 99, false);  // no viewer shows it: dropped
  presenter_.cursor(peer_, 7, RemoteCursorAppearance{});
  presenter_.focused(peer_, 5, false);
  receiveAtLeast(viewer, before + 4);
  ASSERT_EQ(viewer.received.size(), before + 4);
  EXPECT_EQ(viewer.received[before].first.kind, "focused");
  EXPECT_EQ(viewer.received[before].first.windowID, 5u);
  EXPECT_EQ(viewer.received[before + 1].first.kind, "blurred");
  EXPECT_EQ(viewer.received[before + 1].first.windowID, 7u);
  EXPECT_EQ(viewer.received[before + 2].first.kind, "cursor");
  EXPECT_TRUE(viewer.received[before + 2].first.cursorAppearance);
  EXPECT_EQ(viewer.received[before + 3].first.kind, "blurred");
  EXPECT_EQ(focus, (std::vector<bool>{true, false}));
  EXPECT_FALSE(presenter_.synchronizesFocusedLayout());
}

TEST_F(RemoteAppsPresenterTest, YieldingInputBlursTheFocusedViewerAndAnEmptyWindowListYieldsToo) {
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, false, "Desk"));
  auto& viewer = play();
  presenter_.windows(peer_, kBundle, {window(5)}, std::nullopt);
  viewer.pipe->send(M(M::kReady));
  receiveAtLeast(viewer, 2);
  std::vector<bool> focus;
  presenter_.onWindowFocus = [&](bool focused) { focus.push_back(focused); };
  M focusMessage(M::kFocus);
  focusMessage.windowID = 5;
  viewer.pipe->send(focusMessage);
  drainUntil([&] { return !focus.empty(); });
  requests_.calls.clear();

  presenter_.yieldInput();
  receiveAtLeast(viewer, 3);
  EXPECT_EQ(viewer.received.back().first.kind, "blurred");
  EXPECT_EQ(viewer.received.back().first.windowID, 5u);
  EXPECT_EQ(requests_.calls, std::vector<std::string>{"blur - -"});
  EXPECT_EQ(focus, (std::vector<bool>{true, false}));

  viewer.pipe->send(focusMessage);
  drainUntil([&] { return focus.size() == 3; });
  presenter_.windows(peer_, kBundle, {}, std::nullopt);
  receiveAtLeast(viewer, 6);
  EXPECT_EQ(kinds(viewer).back(), "status");
  EXPECT_EQ(focus, (std::vector<bool>{true, false, true, false}));
}

TEST_F(RemoteAppsPresenterTest, FramesCarryTheDiagnosticsWhileArmedAndOnlyTheCurrentGenerationIsRecorded) {
  ASSERT_TRUE(presenter_.open(peer_, {kBundle, "Editor"}, false, "Desk"));
  auto& viewer = play();
  presenter_.windows(peer_, kBundle, {window(5)}, std::nullopt);
  viewer.pipe->send(M(M::kReady));
  receiveAtLeast(viewer, 2);
  const auto frame = [](std::uint64_t sequence) {
    return RemoteViewFrame{
        .id = Uuid::random(), .session = Uuid::random(), .sequence = sequence, .width = 2, .height = 2, .byteCount = 3};
  };
  const Uuid generation = Uuid::random();
  presenter_.frame(peer_, window(5), frame(1), Bytes{1, 2, 3});
  presenter_.configureDiagnostics({{peer_, clock_.now() + 10}}, generation);
  presenter_.frame(peer_, window(5), frame(2), Bytes{1, 2, 3});
  clock_.advance(11);
  presenter_.frame(peer_, window(5), frame(3), Bytes{1, 2, 3});
  receiveAtLeast(viewer, 5);
  ASSERT_EQ(viewer.received.size(), 5u);
  EXPECT_FALSE(viewer.received[2].first.diagnosticGeneration);
  EXPECT_EQ(viewer.received[3].first.diagnosticGeneration, generation);
  EXPECT_EQ(viewer.received[3].first.diagnosticUntil, clock_.now() - 1);
  EXPECT_FALSE(viewer.received[4].first.diagnosticUntil) << "the deadline passed";

  requests_.calls.clear();
  for (const auto& [sequence, from] : {std::pair<std::uint64_t, Uuid>{2, generation}, {4, Uuid::random()}}) {
    M presented(M::kPresented);
    presented.frame = frame(sequence);
    presented.diagnosticGeneration = from;
    presented.geometry = json::Json{{"stage", "presented"}};
    viewer.pipe->send(presented);
  }
  drainUntil([&] { return requests_.calls.size() >= 2; });
  EXPECT_EQ(requests_.calls, (std::vector<std::string>{"presented", "presented"})) << "both are acknowledged";
  ASSERT_EQ(recorded_.size(), 1u);
  EXPECT_EQ(std::get<0>(recorded_[0]), generation);
  EXPECT_EQ(std::get<1>(recorded_[0]), 2u);
}

}  // namespace
}  // namespace quandrel
