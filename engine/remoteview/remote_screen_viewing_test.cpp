// The viewing side's frame path between a coordinator on the fake network
// (facing a scripted peer) and a fake presentation port: which frames and
// cursor reports reach the port, on which queue, what goes back to the
// coordinator and what the owner hears.

#include "engine/remoteview/remote_screen_viewing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/remoteview/remote_view_test_fixture.h"

namespace quandrel {
namespace {

using testing::RemoteViewTest;
using Kinds = std::vector<std::string>;

// The presentation port as a test watches it; every call must come on the
// main queue given.
class FakePort final : public RemoteViewerPresentation {
public:
  explicit FakePort(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

  bool show(const RemoteViewFrame& frame, const Bytes&) override {
    EXPECT_TRUE(mainQueue_.isCurrent()) << "a frame touched the port off the main queue";
    shown.push_back(frame.sequence);
    return accept;
  }
  void hide() override {}
  void showInputOnly() override {}
  void setPresentationDisplay(const DisplayPacket&) override {}
  void preparePreview(const Uuid&, bool) override {}
  void discardPreview(const Uuid&) override {}
  double presentationRefreshRate() const override { return 60; }
  void setClientCursor(bool enabled, const std::optional<Uuid>& session) override {
    EXPECT_TRUE(mainQueue_.isCurrent());
    cursorModes.emplace_back(enabled, session);
  }
  void setCursorAppearance(const RemoteCursorAppearance& appearance, const Uuid& session) override {
    EXPECT_TRUE(mainQueue_.isCurrent());
    cursors.emplace_back(appearance.width, session);
  }
  std::optional<Uuid> presentedSession() const override { return std::nullopt; }
  // Takes the frames `takesDirectly` names, on whichever queue they come.
  DirectFrames directFrames() override {
    if (!takesDirectly) return {};
    return [this](const RemoteViewFrame& frame, const Bytes&) {
      if (!takesDirectly(frame)) return false;
      direct.push_back(frame.sequence);
      return true;
    };
  }

  bool accept = true;
  std::function<bool(const RemoteViewFrame&)> takesDirectly;
  std::vector<std::uint64_t> shown;
  std::vector<std::uint64_t> direct;
  std::vector<std::pair<bool, std::optional<Uuid>>> cursorModes;
  std::vector<std::pair<double, Uuid>> cursors;

private:
  MainQueue& mainQueue_;
};

class RemoteScreenViewingTest : public RemoteViewTest {
public:
  // A's coordinator with the frame path over it; the port is attached and
  // every report is logged in `reports`.
  void makeViewing() {
    make();
    viewing = RemoteScreenViewing::make(view_, {.mainQueue = a_->mainQueue, .clock = clock_, .telemetry = telemetry});
    viewing->setPresentation(port);
    viewing->onViewing = [this](const Uuid& from, const Uuid&) { log("viewing", from); };
    viewing->onInvalidFrame = [this](const Uuid& from) { log("invalid", from); };
    viewing->onPresented = [this](const Uuid& from) { log("presented", from); };
    viewing->onStatistics = [this](const Uuid& from, const RemoteViewStatistics&) { log("statistics", from); };
    open();
  }
  void log(const std::string& what, const Uuid& from) {
    EXPECT_TRUE(a_->mainQueue.isCurrent()) << what << " reported off the main queue";
    EXPECT_EQ(from, peer());
    reports.push_back(what);
  }
  // The peer sends frame `sequence` of `session` over the stream.
  void send(const Uuid& session, std::uint64_t sequence, bool keyFrame = true) {
    writeRecord(frameRecord(session, sequence, 100, RemoteViewCodec::h264, keyFrame));
  }
  RemoteViewFrame shownFrame(const Uuid& session, std::uint64_t sequence) const {
    return videoFrame(session, sequence, 100, RemoteViewCodec::h264, true);
  }
  std::vector<std::string> takeReports() { return std::exchange(reports, {}); }
  // The peer's "viewCursor" with an image `side` points wide.
  static WireMessage cursorMessage(const Uuid& session, double side = 12) {
    auto message = viewMessage(WireCommand::viewCursor, session);
    RemoteCursorAppearance appearance;
    appearance.image = Bytes(16, 7);
    appearance.width = side;
    appearance.height = side;
    message.cursorAppearance = appearance;
    return message;
  }

  std::vector<std::string> telemetryLines;
  VideoTelemetry telemetry{[this] { return clock_.now(); }, [](const std::string&) {},
                           [this](const std::string& line) { telemetryLines.push_back(line); }};
  std::shared_ptr<FakePort> port;
  std::shared_ptr<RemoteScreenViewing> viewing;
  std::vector<std::string> reports;

  void SetUp() override {
    RemoteViewTest::SetUp();
    port = std::make_shared<FakePort>(a_->mainQueue);
  }
  void TearDown() override {
    viewing.reset();
    RemoteViewTest::TearDown();
  }
};

TEST_F(RemoteScreenViewingTest, FramesOfTheShownPeerReachThePortAndTheFirstOfEachSessionIsReported) {
  makeViewing();
  telemetry.measurements().enable(60);
  viewing->setShownPeer(peer());
  Uuid session = view();
  for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) send(session, sequence, sequence == 1);
  EXPECT_EQ(port->shown, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(takeReports(), Kinds{"viewing"}) << "once per session";

  view_->stopViewing(peer());
  pump();
  session = view();
  send(session, 1);
  EXPECT_EQ(takeReports(), Kinds{"viewing"}) << "a new session is reported again";

  telemetry.measurements().flush();
  ASSERT_EQ(telemetryLines.size(), 1u);
  EXPECT_TRUE(telemetryLines[0].starts_with("stage=video_main_queue count=4 ")) << telemetryLines[0];
}

TEST_F(RemoteScreenViewingTest, NothingReachesThePortOrTheOwnerWhileAnotherPeerOrNoneIsShown) {
  makeViewing();
  for (const std::optional<Uuid>& shown : {std::optional<Uuid>(), std::optional<Uuid>(Uuid::random())}) {
    SCOPED_TRACE(shown ? "another peer" : "none");
    viewing->setShownPeer(shown);
    const Uuid session = view();
    for (std::uint64_t sequence = 1; sequence <= 45; ++sequence) {
      send(session, sequence, sequence == 1);
      advance(1.0 / 30, 1.0 / 30);
    }
    write(cursorMessage(session));
    EXPECT_TRUE(port->shown.empty());
    EXPECT_TRUE(port->cursorModes.empty());
    EXPECT_TRUE(port->cursors.empty());
    EXPECT_TRUE(takeReports().empty());
    view_->stopViewing(peer());
    pump();
  }
}

TEST_F(RemoteScreenViewingTest, ARefusedFrameIsReportedAndTheNextShownOneCountsAsTheFirstAgain) {
  makeViewing();
  viewing->setShownPeer(peer());
  const Uuid session = view();
  send(session, 1);
  port->accept = false;
  send(session, 2, false);
  send(session, 3, false);
  port->accept = true;
  send(session, 4, false);
  send(session, 5, false);
  EXPECT_EQ(takeReports(), (Kinds{"viewing", "invalid", "invalid", "viewing"}));

  viewing->setPresentation(nullptr);
  send(session, 6, false);
  EXPECT_EQ(takeReports(), Kinds{"invalid"}) << "without a port every frame is refused";
}

TEST_F(RemoteScreenViewingTest, FramesThePortTakesDirectlySkipTheMainQueueButNeverOvertakeAWaitingOne) {
  port->takesDirectly = [](const RemoteViewFrame& frame) { return frame.sequence != 1; };
  makeViewing();
  viewing->setShownPeer(peer());
  const Uuid session = view();
  // Frame 1 is refused and waits for the main queue; frame 2 arrives with it
  // and must follow it there.
  Bytes both = FrameDecoder::encode(frameRecord(session, 1), PeerTransport::kLargestFramedVideo);
  const Bytes second = FrameDecoder::encode(frameRecord(session, 2, 100, RemoteViewCodec::h264, false),
                                            PeerTransport::kLargestFramedVideo);
  both.insert(both.end(), second.begin(), second.end());
  writeBytes(std::move(both));
  EXPECT_EQ(port->shown, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(port->direct.empty());
  send(session, 3, false);
  send(session, 4, false);
  EXPECT_EQ(port->direct, (std::vector<std::uint64_t>{3, 4})) << "nothing waits any longer";
  EXPECT_EQ(port->shown, (std::vector<std::uint64_t>{1, 2}));

  viewing->setShownPeer(std::nullopt);
  send(session, 5, false);
  viewing->setPresentation(nullptr);
  viewing->setShownPeer(peer());
  send(session, 6, false);
  EXPECT_EQ(port->direct, (std::vector<std::uint64_t>{3, 4})) << "not shown, then without a port";
}

TEST_F(RemoteScreenViewingTest, WhatThePortPresentedOrFailedGoesStraightToTheCoordinator) {
  makeViewing();
  viewing->setShownPeer(peer());
  const Uuid session = view();
  send(session, 1);
  sent();
  takeReports();

  // Three codec failures of an HEVC frame make the coordinator ask the
  // sharer to stop HEVC; each asks for a key frame first.
  const auto hevc = videoFrame(session, 1, 100, RemoteViewCodec::hevc, true);
  for (int i = 0; i < 3; ++i) port->onDecodeFailure(hevc, true);
  EXPECT_TRUE(sent().empty()) << "reports are taken on a main-queue turn of their own";
  pump();
  EXPECT_EQ(kinds(sent()), (Kinds{"viewKeyFrame", "viewKeyFrame", "viewCodecFallback"}));

  latencyTracing_ = true;
  port->onPresented(shownFrame(session, 1));
  port->onPresented(shownFrame(Uuid::random(), 2));  // a session no longer viewed
  pump();
  EXPECT_EQ(kinds(sent()), Kinds{"viewPresented"});
  EXPECT_EQ(takeReports(), Kinds{"presented"});

  viewing->setShownPeer(std::nullopt);
  port->onPresented(shownFrame(session, 3));
  port->onDecodeFailure(shownFrame(session, 3), false);
  pump();
  EXPECT_TRUE(sent().empty()) << "nothing is shown";
  EXPECT_TRUE(takeReports().empty());
}

TEST_F(RemoteScreenViewingTest, TheShownPeersCursorModeAndImagesReachThePort) {
  makeViewing();
  viewing->setShownPeer(peer());
  const Uuid session = view(true);
  pump();
  ASSERT_EQ(port->cursorModes.size(), 1u);
  EXPECT_EQ(port->cursorModes[0], (std::pair<bool, std::optional<Uuid>>{true, session}));

  write(cursorMessage(session, 12));
  pump();
  EXPECT_EQ(port->cursors, (std::vector<std::pair<double, Uuid>>{{12, session}}));
}

TEST_F(RemoteScreenViewingTest, TheShownPeersStatisticsAreReportedOnTheMainQueue) {
  makeViewing();
  viewing->setShownPeer(peer());
  const Uuid session = view();
  for (std::uint64_t sequence = 1; sequence <= 45; ++sequence) {
    send(session, sequence, sequence == 1);
    advance(1.0 / 30, 1.0 / 30);
  }
  const auto reports = takeReports();
  EXPECT_EQ(std::ranges::count(reports, "statistics"), 1) << ::testing::PrintToString(reports);
}

}  // namespace
}  // namespace quandrel
