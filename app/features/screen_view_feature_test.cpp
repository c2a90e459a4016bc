#include <gtest/gtest.h>

#include "app/workspace_pointer_test_support.h"
#include "app/workspace_presence_test_support.h"
#include "engine/remoteview/remote_view_coordinator.h"
#include "platform/fake/fake_focus_anchor.h"
#include "platform/fake/fake_screen_capture.h"

// Remote screen viewing between two workspace models on the fake network
// and the fake platform: a view asked for on one reaches the other's screen
// capture, its frames reach the first one's presentation, and the screen
// hand-off shows or hides a controlled peer's screen.

namespace quandrel::testing {
namespace {

// The remote screen presentation as a test watches it.
class FakePresentation final : public RemoteViewerPresentation {
public:
  bool show(const RemoteViewFrame& frame, const Bytes&) override {
    shown.push_back(frame.session);
    // As a renderer does, the frame is presented (told on its own turn).
    if (accept && presents && onPresented) onPresented(frame);
    return accept;
  }
  void hide() override { calls.push_back("hide"); }
  void showInputOnly() override { calls.push_back("inputOnly"); }
  void setPresentationDisplay(const DisplayPacket& display) override { this->display = display; }
  void preparePreview(const Uuid& peer, bool cached) override { previews.emplace_back(peer, cached); }
  void discardPreview(const Uuid& peer) override { discarded.push_back(peer); }
  double presentationRefreshRate() const override { return 120; }
  void setClientCursor(bool, const std::optional<Uuid>&) override {}
  void setCursorAppearance(const RemoteCursorAppearance&, const Uuid&) override {}
  std::optional<Uuid> presentedSession() const override { return std::nullopt; }
  void configurePresentation(RemoteScreenScaling scaling, const std::optional<RemoteLogicalSize>&) override {
    scalings.push_back(scaling);
  }

  bool accept = true;
  bool presents = false;
  std::vector<Uuid> shown;
  std::vector<std::string> calls;
  std::vector<std::pair<Uuid, bool>> previews;
  std::vector<Uuid> discarded;
  std::vector<RemoteScreenScaling> scalings;
  std::optional<DisplayPacket> display;
};

class WorkspaceViewTest : public CrossingWorkspaceTest {
protected:
  // The view lanes of a (at 1) and b (at 2) find each other.
  void connectViews(WorkspaceDevice& a, WorkspaceDevice& b) {
    seesViewLanes(a, b, 2);
    seesViewLanes(b, a, 1);
    run(0.5);
    ASSERT_TRUE(a.state().view.connected.contains(b.id()));
  }

  // `a` and `b` connected on every lane; b lets a view its screen.
  void connectViewing(WorkspaceDevice& a, WorkspaceDevice& b) {
    place(b, a.id(), DevicePlacement::left, [](PeerPreferences& r) { r.shareScreen = true; });
    connectPair(a, b);
    connectViews(a, b);
  }

  std::shared_ptr<FakePresentation> present(WorkspaceDevice& device) {
    auto presentation = std::make_shared<FakePresentation>();
    device.model->feature<ScreenViewFeature>().setRemoteViewer(presentation);
    presentations_.push_back(presentation);
    return presentation;
  }

  // b's screen shows `count` new pictures, 1/30 s apart.
  void capture(WorkspaceDevice& b, int count) {
    for (int picture = 0; picture < count; ++picture) {
      auto capture = b.platform.screenCapture();
      ASSERT_TRUE(capture && capture->deliverFrame(platform::FakeScreenCapture::solidFrame(1440, 900)));
      run(1.0 / 30);
    }
  }

  // b's screen changes until a frame reaches `presentation` (b sends one
  // frame at a time, the next once the previous is through).
  void showNext(WorkspaceDevice& b, const FakePresentation& presentation) {
    const auto before = presentation.shown.size();
    for (int attempt = 0; attempt < 60 && presentation.shown.size() == before; ++attempt) capture(b, 1);
    ASSERT_GT(presentation.shown.size(), before) << "no frame came through";
  }

  static int liveStreams(WorkspaceDevice& device) {
    auto capture = device.platform.screenCapture();
    return capture ? capture->aliveStreamCount() : 0;
  }

  static std::vector<std::int64_t> lane(WorkspaceDevice& device, DiagnosticCode code, std::uint16_t number) {
    std::vector<std::int64_t> values;
    for (const auto& entry : device.recorder().drain()) {
      if (entry.event.code == code && entry.event.lane == number) values.push_back(entry.event.value);
    }
    return values;
  }

  std::vector<std::shared_ptr<FakePresentation>> presentations_;
};

TEST_F(WorkspaceViewTest, AViewAskedForOnAReachesBsCaptureAndBsFramesReachAsPresentation) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectViewing(a, b));
  EXPECT_EQ(a.state().view.status, ScreenViewStatus(ScreenViewText::ready));
  auto presentation = present(a);

  a.model->feature<ScreenViewFeature>().requestView(b.id(), true);
  run(0.5);
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), b.id());
  EXPECT_EQ(presentation->previews, (std::vector<std::pair<Uuid, bool>>{{b.id(), true}}));
  EXPECT_EQ(presentation->scalings, std::vector<RemoteScreenScaling>{RemoteScreenScaling::fit});
  ASSERT_EQ(liveStreams(b), 1) << "b captures its screen for a";
  EXPECT_EQ(b.state().rules.sharingScreen, WorkspaceState::PeerSet{a.id()});

  capture(b, 3);
  ASSERT_GE(presentation->shown.size(), 1u);
  EXPECT_EQ(a.state().view.status, ScreenViewStatus(ScreenViewText::viewing));
}

TEST_F(WorkspaceViewTest, StatisticsFillTheStatusLineAndARefusedFrameSaysSoUntilTheNextShownOne) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectViewing(a, b));
  auto presentation = present(a);
  a.model->feature<ScreenViewFeature>().requestView(b.id(), false);
  run(0.5);
  capture(b, 40);  // more than a second of pictures
  const auto* figures = std::get_if<ScreenViewStatistics>(&a.state().view.status);
  ASSERT_NE(figures, nullptr) << "the status line shows the figures";
  EXPECT_FALSE(figures->framesPerSecond.empty());
  EXPECT_FALSE(figures->megabitsPerSecond.empty());
  EXPECT_EQ(figures->transport, "binary TLS");

  ASSERT_NO_FATAL_FAILURE(showNext(b, *presentation));
  EXPECT_TRUE(std::holds_alternative<ScreenViewStatistics>(a.state().view.status)) << "a shown frame keeps the figures";

  // Every text the status line held from here on (statistics may follow a
  // frame and replace its text).
  std::vector<ScreenViewStatus> texts;
  auto observation = a.model->observe([&] { texts.push_back(a.state().view.status); });
  presentation->accept = false;
  ASSERT_NO_FATAL_FAILURE(showNext(b, *presentation));
  texts.push_back(a.state().view.status);
  EXPECT_NE(std::ranges::find(texts, ScreenViewStatus(ScreenViewText::invalidFrame)), texts.end());
  presentation->accept = true;
  ASSERT_NO_FATAL_FAILURE(showNext(b, *presentation));
  const auto& shown = a.state().view.status;
  EXPECT_TRUE(shown == ScreenViewStatus(ScreenViewText::viewing) ||
              std::holds_alternative<ScreenViewStatistics>(shown));
}

// The person ends the view (Escape, or crossing back): the status line says
// it stopped instead of keeping the last figures.
TEST_F(WorkspaceViewTest, AViewThatEndsHereSaysSoInTheStatusLine) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectViewing(a, b));
  auto presentation = present(a);
  a.model->feature<ScreenViewFeature>().requestView(b.id(), false);
  run(0.5);
  capture(b, 40);
  ASSERT_TRUE(std::holds_alternative<ScreenViewStatistics>(a.state().view.status));
  a.model->feature<ScreenViewFeature>().endScreenPresentation(RemoteScreenExitReason::user);
  run(3);
  EXPECT_EQ(liveStreams(b), 0);
  EXPECT_EQ(a.state().view.status, ScreenViewStatus(RemoteViewReport(RemoteViewStatus::stopped)));
}

// A picture that stops after the view began is told within about two
// seconds, and its return; the figures come back a few seconds later.
TEST_F(WorkspaceViewTest, APictureThatStopsIsToldWithinTwoSecondsAndSoIsItsReturn) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectViewing(a, b));
  auto presentation = present(a);
  presentation->presents = true;
  a.model->feature<ScreenViewFeature>().requestView(b.id(), false);
  run(0.5);
  capture(b, 40);
  ASSERT_TRUE(std::holds_alternative<ScreenViewStatistics>(a.state().view.status));

  // b sends nothing more (its stream stalled).
  run(1.5);
  EXPECT_NE(a.state().view.status, ScreenViewStatus(ScreenViewText::pictureStopped)) << "not yet";
  run(1.0);
  EXPECT_EQ(a.state().view.status, ScreenViewStatus(ScreenViewText::pictureStopped));
  run(5);
  EXPECT_EQ(a.state().view.status, ScreenViewStatus(ScreenViewText::pictureStopped)) << "until it is back";

  ASSERT_NO_FATAL_FAILURE(showNext(b, *presentation));
  EXPECT_EQ(a.state().view.status, ScreenViewStatus(ScreenViewText::pictureResumed));
  capture(b, 40);
  EXPECT_EQ(a.state().view.status, ScreenViewStatus(ScreenViewText::pictureResumed)) << "said a while";
  capture(b, 80);
  EXPECT_TRUE(std::holds_alternative<ScreenViewStatistics>(a.state().view.status));

  // An ended view is not watched: nothing more is said of its picture.
  a.model->feature<ScreenViewFeature>().stopView(b.id());
  run(5);
  EXPECT_EQ(a.state().view.status, ScreenViewStatus(RemoteViewReport(RemoteViewStatus::stopped)));
}

TEST_F(WorkspaceViewTest, StoppingOnEitherSideEndsTheViewOnBoth) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectViewing(a, b));
  auto presentation = present(a);

  // The viewer stops.
  a.model->feature<ScreenViewFeature>().requestView(b.id(), false);
  run(0.5);
  ASSERT_EQ(liveStreams(b), 1);
  a.model->feature<ScreenViewFeature>().stopView(b.id());
  run(0.5);
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), std::nullopt);
  EXPECT_EQ(liveStreams(b), 0) << "b's capture ends";

  // The sharer withdraws the screen: a gives its presentation back.
  a.model->feature<ScreenViewFeature>().requestView(b.id(), false);
  run(0.5);
  ASSERT_EQ(liveStreams(b), 1);
  presentation->calls.clear();
  b.model->feature<ScreenViewFeature>().allowScreen(a.id(), false);
  run(0.5);
  EXPECT_EQ(liveStreams(b), 0);
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), std::nullopt);
  EXPECT_EQ(presentation->calls, std::vector<std::string>{"hide"}) << "nothing is controlled: the window hides";

  // A refused request gives the presentation back too.
  presentation->calls.clear();
  a.model->feature<ScreenViewFeature>().requestView(b.id(), false);
  run(5);
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), std::nullopt);
  EXPECT_EQ(a.state().view.status, ScreenViewStatus(RemoteViewReport(RemoteViewStatus::denied)));
  EXPECT_EQ(liveStreams(b), 0);
  EXPECT_EQ(presentation->calls, std::vector<std::string>{"hide"});
}

// A peer that grants its screen again is asked at once to prepare its
// capture for this device.
TEST_F(WorkspaceViewTest, APeerThatGrantsItsScreenIsAskedToPrepareItsCapture) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectViewing(a, b));
  // The "viewPrepare" messages a has sent so far, on any lane.
  auto prepares = [&] {
    const std::string kind = "\"viewPrepare\"";
    std::size_t count = 0;
    for (const auto& connection : a.network().connections()) {
      for (const Bytes& sent : connection->sent()) {
        const std::string text(sent.begin(), sent.end());
        for (auto at = text.find(kind); at != std::string::npos; at = text.find(kind, at + 1)) ++count;
      }
    }
    return count;
  };
  b.model->feature<ScreenViewFeature>().allowScreen(a.id(), false);
  run(0.5);
  ASSERT_FALSE(a.state().workspace.peerAccess.at(b.id()).screen);
  const std::size_t before = prepares();
  b.model->feature<ScreenViewFeature>().allowScreen(a.id(), true);
  run(0.5);
  ASSERT_TRUE(a.state().workspace.peerAccess.at(b.id()).screen);
  EXPECT_EQ(prepares(), before + 1);
}

TEST_F(WorkspaceViewTest, ARequestForAnUnconnectedPeerOnlySaysWhy) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  connectPair(a, b);  // control lane only
  auto presentation = present(a);
  const auto status = a.state().view.status;
  a.model->feature<ScreenViewFeature>().requestView(b.id(), true);
  run(0.5);
  EXPECT_EQ(a.state().error, alert(ScreenViewAlert::connectBeforeView));
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), std::nullopt);
  EXPECT_TRUE(presentation->previews.empty());
  EXPECT_EQ(a.state().view.status, status);
}

TEST_F(WorkspaceViewTest, AClosedViewLaneOfTheShownPeerGivesThePresentationBack) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectViewing(a, b));
  auto presentation = present(a);
  a.model->feature<ScreenViewFeature>().requestView(b.id(), false);
  run(0.5);
  presentation->calls.clear();
  b.model->setListening(false);
  run(0.5);
  EXPECT_FALSE(a.state().view.connected.contains(b.id()));
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), std::nullopt);
  EXPECT_EQ(presentation->discarded, std::vector<Uuid>{b.id()}) << "the peer's preview goes";
  EXPECT_EQ(presentation->calls, std::vector<std::string>{"hide"});
  EXPECT_EQ(liveStreams(b), 0);

  // b listens again: its stopped coordinator forgot every grant, and the
  // rules grant a again.
  b.model->setListening(true);
  run(0.5);
  b.sees(a);
  a.sees(b);
  run(5);
  ASSERT_TRUE(a.state().workspace.connected.contains(b.id())) << "control";
  ASSERT_NO_FATAL_FAILURE(connectViews(a, b));
  a.model->feature<ScreenViewFeature>().requestView(b.id(), false);
  run(0.5);
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), b.id());
  EXPECT_EQ(liveStreams(b), 1);
}

TEST_F(WorkspaceViewTest, AnotherPeersViewLaneConnectingKeepsTheViewingText) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  auto& c = addDevice(3);
  place(b, a.id(), DevicePlacement::left, [](PeerPreferences& r) { r.shareScreen = true; });
  a.trust({b.asPeer("Bravo"), c.asPeer("Charlie")});
  b.trust({a.asPeer("Alpha")});
  c.trust({a.asPeer("Alpha")});
  for (auto* device : {&a, &b, &c}) device->start();
  run(0.2);
  ASSERT_NO_FATAL_FAILURE(connectViews(a, b));
  auto presentation = present(a);
  a.model->feature<ScreenViewFeature>().requestView(b.id(), false);
  run(0.5);
  ASSERT_NO_FATAL_FAILURE(showNext(b, *presentation));
  const auto viewing = a.state().view.status;
  ASSERT_TRUE(viewing == ScreenViewStatus(ScreenViewText::viewing) ||
              std::holds_alternative<ScreenViewStatistics>(viewing));

  seesViewLanes(a, c, 3);
  seesViewLanes(c, a, 1);
  run(0.5);
  EXPECT_TRUE(a.state().view.connected.contains(c.id()));
  EXPECT_EQ(a.state().view.status, viewing);
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), b.id());
}

// --- the screen hand-off ---

struct HandoffCase {
  const char* name;
  std::optional<ScreenHandoffMode> mode;
  std::optional<bool> showOnHandoff;
  bool closeLid;  // b's lid closes while a controls it
  bool shown;
};

// The controlled peer's screen follows its access record at once: granted
// while the pointer is on it, it is shown (its mode says so).
TEST_F(WorkspaceViewTest, AControlledPeerThatGrantsItsScreenIsShownAtOnce) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectReady(
      a, b, [](PeerPreferences& r) { r.screenHandoffMode = ScreenHandoffMode::on; },
      [](PeerPreferences& r) { r.shareScreen = false; }));
  seesViewLanes(a, b, 2);
  seesViewLanes(b, a, 1);
  run(0.5);
  ASSERT_TRUE(a.state().view.connected.contains(b.id()));
  auto presentation = present(a);
  pushIntoB(a, b);
  ASSERT_TRUE(controlling(a));
  play({&a, &b}, 0.5);
  ASSERT_NE(a.model->feature<ScreenViewFeature>().remoteViewPeer(), b.id()) << "not shown without access";

  b.model->feature<ScreenViewFeature>().allowScreen(a.id(), true);
  play({&a, &b}, 0.1);
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), b.id());
}

TEST_F(WorkspaceViewTest, TheHandoffModeDecidesWhetherAControlledPeersScreenIsShown) {
  using M = ScreenHandoffMode;
  const HandoffCase cases[] = {
      {"off", M::off, std::nullopt, false, false},
      {"on", M::on, std::nullopt, false, true},
      {"absent, shown on hand-off", std::nullopt, true, false, true},
      {"absent", std::nullopt, std::nullopt, false, false},
      {"when away, no proximity known", M::whenAway, std::nullopt, false, false},
      {"when lid closed, open", M::whenLidClosed, std::nullopt, false, false},
      {"when lid closed, closed", M::whenLidClosed, std::nullopt, true, true},
      {"when away or lid closed, closed", M::whenAwayOrLidClosed, std::nullopt, true, true},
  };
  std::uint8_t address = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& a = addDevice(address);
    auto& b = addDevice(static_cast<std::uint8_t>(address + 1));
    auto presence = std::make_shared<FakePresence>();
    b.presenceServices = presence->factory();
    ASSERT_NO_FATAL_FAILURE(connectReady(
        a, b,
        [&](PeerPreferences& r) {
          r.screenHandoffMode = c.mode;
          r.showScreenOnHandoff = c.showOnHandoff;
        },
        [](PeerPreferences& r) { r.shareScreen = true; }));
    seesViewLanes(a, b, static_cast<std::uint8_t>(address + 1));
    seesViewLanes(b, a, address);
    run(0.5);
    ASSERT_TRUE(a.state().view.connected.contains(b.id()));
    auto presentation = present(a);
    pushIntoB(a, b);
    ASSERT_TRUE(controlling(a)) << ::testing::PrintToString(a.state().pointer.status);
    if (c.closeLid) {
      presence->environment.lid = ScreenEnvironment::Lid::closed;
      play({&a, &b}, 1.5);  // a asks the controlled b for its environment every second
    }
    play({&a, &b}, 0.5);
    EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer() == b.id(), c.shown);
    EXPECT_EQ(liveStreams(b), c.shown ? 1 : 0);
    const bool inputOnly = std::ranges::find(presentation->calls, "inputOnly") != presentation->calls.end();
    EXPECT_EQ(inputOnly, !c.shown || c.closeLid) << "a hidden screen leaves the input-only presentation";
    a.model->setListening(false);
    b.model->setListening(false);
    run(0.2);
    address = static_cast<std::uint8_t>(address + 2);
  }
}

struct ExitCase {
  RemoteScreenExitReason reason;
  std::int64_t value;
};

TEST_F(WorkspaceViewTest, EndingThePresentationBringsThePointerBackAndStopsTheView) {
  const ExitCase cases[] = {{RemoteScreenExitReason::user, 1},
                            {RemoteScreenExitReason::presentationTimeout, 2},
                            {RemoteScreenExitReason::unavailableSurface, 3}};
  std::uint8_t address = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto& a = addDevice(address);
    auto& b = addDevice(static_cast<std::uint8_t>(address + 1));
    ASSERT_NO_FATAL_FAILURE(connectReady(
        a, b, [](PeerPreferences& r) { r.screenHandoffMode = ScreenHandoffMode::on; },
        [](PeerPreferences& r) { r.shareScreen = true; }));
    seesViewLanes(a, b, static_cast<std::uint8_t>(address + 1));
    seesViewLanes(b, a, address);
    run(0.5);
    auto presentation = present(a);
    pushIntoB(a, b);
    play({&a, &b}, 0.3);
    ASSERT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), b.id());
    a.recorder().setEnabled(true);
    presentation->calls.clear();

    presentation->onCloseRequested(c.reason);
    play({&a, &b}, 0.5);
    EXPECT_EQ(lane(a, DiagnosticCode::viewEnded, 20), std::vector<std::int64_t>{c.value});
    EXPECT_FALSE(controlling(a)) << "the pointer is back";
    EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), std::nullopt);
    EXPECT_EQ(liveStreams(b), 0);
    EXPECT_NE(std::ranges::find(presentation->calls, "hide"), presentation->calls.end());
    a.model->setListening(false);
    b.model->setListening(false);
    run(0.2);
    address = static_cast<std::uint8_t>(address + 2);
  }

  // With nothing controlled or shown nothing is recorded, and the
  // presentation still hides.
  auto& lone = addDevice(address);
  lone.start();
  auto presentation = present(lone);
  lone.recorder().setEnabled(true);
  lone.model->feature<ScreenViewFeature>().endScreenPresentation(RemoteScreenExitReason::user);
  EXPECT_TRUE(lone.recorder().drain().empty());
  EXPECT_EQ(presentation->calls, std::vector<std::string>{"hide"});
}

// The program's window goes after its workspace at exit, and hiding it
// still reports: what it reports then reaches no feature.
TEST_F(WorkspaceViewTest, APresentationThatOutlivesTheWorkspaceReportsToNoOne) {
  auto& lone = addDevice(1);
  lone.start();
  auto presentation = present(lone);
  lone.model.reset();
  presentation->onSystemCursorPresentationChanged(true);
  presentation->onCloseRequested(RemoteScreenExitReason::user);
  run(0.1);
  EXPECT_TRUE(presentation->calls.empty());
}

// b to the right of a, a's route confirmed, both view lanes up, b lets a
// view its screen; a's hand-off mode for b is `mode`.
class WorkspaceScreenHandoffTest : public WorkspaceViewTest {
protected:
  void connectControllable(WorkspaceDevice& a, WorkspaceDevice& b, ScreenHandoffMode mode, bool bSharesScreen = true) {
    ASSERT_NO_FATAL_FAILURE(connectReady(
        a, b, [mode](PeerPreferences& r) { r.screenHandoffMode = mode; },
        [bSharesScreen](PeerPreferences& r) { r.shareScreen = bSharesScreen; }));
    ASSERT_NO_FATAL_FAILURE(connectViews(a, b));
    play({&a, &b}, 3);  // the access records come with the workspace metadata
  }

  // a shows no peer, b captures nothing and a's presentation was hidden.
  template <typename Presentation>
  void expectViewEnded(WorkspaceDevice& a, WorkspaceDevice& b, const Presentation& presentation) {
    EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), std::nullopt);
    EXPECT_EQ(liveStreams(b), 0);
    EXPECT_NE(std::ranges::find(presentation.calls, "hide"), presentation.calls.end());
  }
};

TEST_F(WorkspaceScreenHandoffTest, CrossingBackStopsTheViewAndHidesThePresentation) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectControllable(a, b, ScreenHandoffMode::on));
  auto presentation = present(a);
  pushIntoB(a, b);
  play({&a, &b}, 0.3);
  ASSERT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), b.id());
  ASSERT_EQ(liveStreams(b), 1);
  presentation->calls.clear();
  pushBackToA(a, b);
  ASSERT_FALSE(controlling(a));
  expectViewEnded(a, b, *presentation);
}

// While a controls b the keyboard focus is held by a's anchor and given back
// to the window that had it when the pointer returns; with the separate
// focus switched off mid-period the focus goes back at once, and the next
// period leaves it alone.
TEST_F(WorkspaceScreenHandoffTest, ControllingAPeerHoldsTheFocusHereUntilThePointerReturns) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectControllable(a, b, ScreenHandoffMode::off));
  auto& anchor = a.platform.focusAnchor();
  constexpr platform::FocusAnchor::Owner kEditor = 0x51;
  anchor.open(kEditor, true);
  pushIntoB(a, b);
  play({&a, &b}, 0.3);
  ASSERT_TRUE(controlling(a));
  EXPECT_EQ(anchor.focused(), platform::FakeFocusAnchor::kAnchor);
  pushBackToA(a, b);
  ASSERT_FALSE(controlling(a));
  EXPECT_EQ(anchor.focused(), kEditor);

  pushIntoB(a, b);
  play({&a, &b}, 0.3);
  ASSERT_TRUE(controlling(a));
  EXPECT_EQ(anchor.focused(), platform::FakeFocusAnchor::kAnchor);
  a.model->feature<ScreenViewFeature>().setSeparateControlFocus(false);
  EXPECT_EQ(anchor.focused(), kEditor) << "switched off while controlling: the focus goes back";
  const int acquires = anchor.acquireCount();
  pushBackToA(a, b);
  pushIntoB(a, b);
  play({&a, &b}, 0.3);
  ASSERT_TRUE(controlling(a));
  EXPECT_EQ(anchor.acquireCount(), acquires) << "switched off: the next period takes no focus";
}

TEST_F(WorkspaceScreenHandoffTest, ChoosingOffWhileShownHidesTheScreenAndDropsItsPreview) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectControllable(a, b, ScreenHandoffMode::on));
  auto presentation = present(a);
  pushIntoB(a, b);
  play({&a, &b}, 0.3);
  ASSERT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), b.id());
  presentation->calls.clear();
  a.model->feature<ScreenViewFeature>().setScreenHandoffMode(b.id(), ScreenHandoffMode::off);
  play({&a, &b}, 0.3);
  EXPECT_TRUE(controlling(a));
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), std::nullopt);
  EXPECT_EQ(liveStreams(b), 0);
  EXPECT_EQ(presentation->discarded, std::vector<Uuid>{b.id()});
  EXPECT_EQ(presentation->calls, std::vector<std::string>{"inputOnly"}) << "b is still controlled";
}

TEST_F(WorkspaceScreenHandoffTest, TheDesktopShortcutEntersWithTheScreenAndASecondPressLeaves) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectControllable(a, b, ScreenHandoffMode::off));
  auto presentation = present(a);

  // Paused pointer sharing: unavailable.
  a.model->stopInput();
  a.model->feature<ScreenViewFeature>().toggleRemoteDesktop(b.id());
  EXPECT_EQ(a.state().pointer.desktopShortcutStatus.at(b.id()), DesktopShortcutStatus::desktopUnavailable);
  a.model->resumeInput();
  play({&a, &b}, 1.0);
  ASSERT_TRUE(a.state().pointer.inputReady.contains(b.id()));

  a.platform.cursorControl().setLocation({700, 400});
  a.model->feature<ScreenViewFeature>().toggleRemoteDesktop(b.id());
  play({&a, &b}, 0.5);
  EXPECT_FALSE(a.state().pointer.desktopShortcutStatus.contains(b.id()));
  ASSERT_TRUE(controlling(a));
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), b.id()) << "the shortcut shows the screen although the mode is off";
  EXPECT_EQ(liveStreams(b), 1);

  a.model->feature<ScreenViewFeature>().toggleRemoteDesktop(b.id());
  play({&a, &b}, 0.5);
  EXPECT_FALSE(controlling(a));
  expectViewEnded(a, b, *presentation);
}

TEST_F(WorkspaceScreenHandoffTest, APeerThatGrantsControlButNotItsScreenCannotBeEnteredByTheShortcut) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectControllable(a, b, ScreenHandoffMode::on, false));
  ASSERT_TRUE(a.state().workspace.peerAccess.contains(b.id()));
  ASSERT_FALSE(a.state().workspace.peerAccess.at(b.id()).screen);
  a.model->feature<ScreenViewFeature>().toggleRemoteDesktop(b.id());
  play({&a, &b}, 0.5);
  EXPECT_FALSE(controlling(a));
  EXPECT_EQ(a.state().pointer.desktopShortcutStatus.at(b.id()), DesktopShortcutStatus::desktopUnavailable);
}


TEST_F(WorkspaceScreenHandoffTest, ResettingAShownPeerStopsItsViewAndDropsItsPreview) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectControllable(a, b, ScreenHandoffMode::on));
  auto presentation = present(a);
  pushIntoB(a, b);
  play({&a, &b}, 0.3);
  ASSERT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), b.id());
  presentation->calls.clear();
  a.model->resetSettings(b.id());
  play({&a, &b}, 0.3);
  EXPECT_EQ(a.model->feature<ScreenViewFeature>().remoteViewPeer(), std::nullopt);
  EXPECT_EQ(liveStreams(b), 0);
  EXPECT_EQ(presentation->discarded, std::vector<Uuid>{b.id()});
  EXPECT_EQ(presentation->calls, std::vector<std::string>{"inputOnly"}) << "b is still controlled";
}

}  // namespace
}  // namespace quandrel::testing
