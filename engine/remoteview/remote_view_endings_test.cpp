// Every way a view session ends, in both roles: what is torn down, in which
// order, and what the peer is told.

#include <gtest/gtest.h>

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/remoteview/remote_view_test_fixture.h"

namespace quandrel {
namespace {

using testing::RemoteViewTest;
using Events = std::vector<std::string>;
using C = RemoteViewCoordinator;



class EndingTest : public RemoteViewTest {
public:
  // A views the peer's session `viewed` (with one frame) and shares its own
  // screen with it as `shared`; every report so far is taken.
  void both() {
    open();
    viewed = view();
    writeRecord(frameRecord(viewed, 1));
    shared = share();
    ASSERT_EQ(sources_.size(), 1u);
    sent();
    codes();
    takeEvents();
  }
  void expectIdle(bool viewing, bool sharing) {
    const auto seen = view_->inspect();
    if (viewing) {
      EXPECT_TRUE(seen.requested.empty());
      EXPECT_TRUE(seen.incoming.empty());
      EXPECT_TRUE(seen.rateCounters.empty());
      EXPECT_TRUE(seen.receiveState.empty());
      EXPECT_FALSE(seen.sessionState.contains(viewed));
    }
    if (sharing) {
      EXPECT_TRUE(seen.outgoing.empty());
      EXPECT_TRUE(seen.sending.empty());
      EXPECT_FALSE(seen.sessionState.contains(shared));
    }
  }

  Uuid viewed;
  Uuid shared;
};

TEST_F(EndingTest, EachEndingTearsDownItsRoleAndTellsThePeerWhereItCan) {
  struct Case {
    std::string name;
    std::function<void(EndingTest&)> end;
    Events events;
    // Sessions named in "viewEnd" to the peer: v viewed, s shared.
    std::string told;
    bool viewingEnds;
    bool sharingEnds;
    std::vector<std::uint16_t> endedLanes;
  };
  const std::vector<Case> cases{
      {"user stops viewing",
       [](EndingTest& t) { t.view_->stopViewing(t.peer()); },
       {"viewEnded"},
       "v",
       true,
       false,
       {C::kUserStopLane}},
      {"everything stopped locally",
       [](EndingTest& t) { t.view_->stopView(t.peer()); },
       {"sharing:0", "viewEnded", status(RemoteViewStatus::stopped)},
       "vs",
       true,
       true,
       {}},
      {"peer ends the viewed session",
       [](EndingTest& t) { t.write(viewMessage(WireCommand::viewEnd, t.viewed)); },
       {"viewEnded", status(RemoteViewStatus::stopped)},
       "",
       true,
       false,
       {C::kPeerEndLane}},
      {"peer ends the shared session",
       [](EndingTest& t) { t.write(viewMessage(WireCommand::viewEnd, t.shared)); },
       {"sharing:0", status(RemoteViewStatus::stopped)},
       "",
       false,
       true,
       {C::kPeerEndLane}},
      {"peer ends a session long gone",
       [](EndingTest& t) { t.write(viewMessage(WireCommand::viewEnd, Uuid::random())); },
       {status(RemoteViewStatus::stopped)},
       "",
       false,
       false,
       {C::kPeerEndLane}},
      {"capture source stops with a reason",
       [](EndingTest& t) {
         t.sources_[0]->onStopped(CaptureEnd{.reason = CaptureEnd::Reason::stoppedBySystem, .detail = "asleep"});
       },
       {"sharing:0", status(RemoteViewStatus::stopped),
        status(CaptureEnd{.reason = CaptureEnd::Reason::stoppedBySystem, .detail = "asleep"})},
       "s",
       false,
       true,
       {}},
      {"sharing switched off",
       [](EndingTest& t) { t.view_->allowSharing(t.peer(), false); },
       {"profile:none", "dropEncoders", "sharing:0"},
       "s",
       false,
       true,
       {}},
      {"view lane closes",
       [](EndingTest& t) { t.stream_->cancel(); },
       // The sessions end on the lane's queue as it closes; the sharing set
       // and then the closed report follow on the main queue.
       {"dropEncoders", "profile:none", "sharing:0", "appDisconnected", "disconnected"},
       "",
       true,
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sources_.clear();
    if (view_) view_->stop();
    pump();
    view_.reset();
    pump();
    make();
    both();
    c.end(*this);
    pump();
    EXPECT_EQ(takeEvents(), c.events);
    std::set<Uuid> told;
    if (c.told.find('v') != std::string::npos) told.insert(viewed);
    if (c.told.find('s') != std::string::npos) told.insert(shared);
    EXPECT_EQ(ends(sent()), told);
    EXPECT_EQ(view_->isViewing(peer(), viewed), !c.viewingEnds);
    EXPECT_EQ(view_->isOutgoing(peer(), shared), !c.sharingEnds);
    EXPECT_EQ(sources_[0]->stops, c.sharingEnds ? 1 : 0);
    expectIdle(c.viewingEnds, c.sharingEnds);
    EXPECT_EQ(endedLanes(), c.endedLanes);
  }
}

TEST_F(EndingTest, StoppingAPendingRequestNamesItInViewEnd) {
  open();
  const Uuid session = request();
  codes();
  takeEvents();
  view_->stopViewing(peer());
  pump();
  EXPECT_EQ(ends(sent()), std::set<Uuid>{session});
  EXPECT_EQ(takeEvents(), Events{"viewEnded"});
  EXPECT_EQ(endedLanes(), std::vector<std::uint16_t>{C::kUserStopLane});
  advance(4.0);
  EXPECT_TRUE(takeEvents().empty()) << "the grant check finds the request gone";
}

TEST_F(EndingTest, EndingsThatFindNothingAreHarmless) {
  open();
  view_->stopViewing(peer());
  view_->stopView(peer());
  pump();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(takeEvents(), Events{status(RemoteViewStatus::stopped)});
}

TEST_F(EndingTest, ANewRequestBeforeTheMainQueueRunsSuppressesTheViewEndedReport) {
  open();
  view();
  takeEvents();
  view_->stopViewing(peer());
  view_->requestView(peer(), RemoteViewQuality::balanced, false, 60);
  pump();
  EXPECT_EQ(takeEvents(), Events{status(RemoteViewStatus::connecting)});
}

// The peer's channel closes and its next one asks for the screen again, all
// read before this machine's main queue (its window thread) gets to the
// closed report: the old session ended as the channel closed, so the new
// request is granted, and the late report leaves it running.
TEST_F(EndingTest, ARequestOfThePeersNextChannelOutlivesTheClosedReportOfTheLast) {
  open();
  const Uuid first = share();
  ASSERT_TRUE(view_->isOutgoing(peer(), first));
  const auto allButTheMainQueue = [&] {
    for (int round = 0; round < 100; ++round) {
      raw_->drainOnce();
      a_->pathQueue.drain();
      a_->laneQueue.drain();
    }
  };
  stream_->cancel();
  allButTheMainQueue();

  net::SecurityParameters parameters;
  parameters.identity = &raw_->identity->identity();
  parameters.verify = [](const net::PresentedCertificates&) { return true; };
  stream_ = std::static_pointer_cast<net::FakeConnection>(
      raw_->network.connect(net::Endpoint{testing::address(1), kPort}, parameters, idle_));
  stream_->start();
  epoch_ = Uuid::random();
  consumed_ = 0;
  decoder_ = FrameDecoder(PeerTransport::kVideoFrameLimit);
  const Uuid second = Uuid::random();
  auto request = viewMessage(WireCommand::viewRequest, second);
  request.epoch = epoch_;
  request.videoVersion = 2;
  request.clientCursor = true;
  Bytes bytes = FrameDecoder::encode(WireMessage("hello", epoch_).encodeJson(), PeerTransport::kJsonPayloadLimit);
  const Bytes framed = FrameDecoder::encode(request.encodeJson(), PeerTransport::kJsonPayloadLimit);
  bytes.insert(bytes.end(), framed.begin(), framed.end());
  stream_->send(std::move(bytes), [](std::optional<NetworkError>) {});
  allButTheMainQueue();
  EXPECT_TRUE(view_->isOutgoing(peer(), second));
  EXPECT_FALSE(view_->isOutgoing(peer(), first));

  pump();
  EXPECT_TRUE(view_->isOutgoing(peer(), second)) << "the closed report of the last channel ended it";
  EXPECT_EQ(kinds(sent()), (std::vector<std::string>{"hello", "viewAccepted"}));
}

// --- the sharing side's sessions ---

TEST_F(RemoteViewTest, ARequestIsGrantedOnlyToAnAllowedPeerWithoutASession) {
  open();
  auto request = viewMessage(WireCommand::viewRequest, Uuid::random());
  write(request);
  EXPECT_EQ(kinds(sent()), std::vector<std::string>{"viewDenied"});
  EXPECT_EQ(takeEvents(), Events{status(RemoteViewStatus::sharingDisabled)});
  EXPECT_TRUE(sources_.empty());

  const Uuid session = share(3);
  const auto accepted = sent();
  ASSERT_EQ(kinds(accepted), std::vector<std::string>{"viewAccepted"});
  EXPECT_EQ(accepted[0].lease, session);
  EXPECT_EQ(accepted[0].videoVersion, 3) << "echoed as asked";
  EXPECT_EQ(accepted[0].clientCursor, true);
  EXPECT_EQ(takeEvents(), (Events{"sharing:1", status(RemoteViewStatus::sharing)}));
  ASSERT_EQ(sources_.size(), 1u);
  EXPECT_EQ(sources_[0]->started, std::vector<RemoteViewQuality>{RemoteViewQuality::balanced});
  // What the viewer asked reaches the source before it starts; no codec
  // list means H.264 or JPEG.
  ASSERT_EQ(sourceRequests_.size(), 1u);
  EXPECT_EQ(sourceRequests_[0], (RemoteViewSourceRequest{session, peer(), {RemoteViewCodec::h264, RemoteViewCodec::jpeg},
                                                          false, std::nullopt, false}));
  EXPECT_TRUE(sources_[0]->shouldCapture());

  // A second request while sharing is refused; the running session goes on.
  write(viewMessage(WireCommand::viewRequest, Uuid::random()));
  EXPECT_EQ(kinds(sent()), std::vector<std::string>{"viewDenied"});
  EXPECT_TRUE(view_->isOutgoing(peer(), session));

  // No capture on this machine: refused the same way.
  view_->stopView(peer());
  pump();
  sent();
  factoryMakesSources_ = false;
  write(viewMessage(WireCommand::viewRequest, Uuid::random()));
  EXPECT_EQ(kinds(sent()), std::vector<std::string>{"viewDenied"});
}

TEST_F(RemoteViewTest, ARequestOverlappingSharingSwitchedOffAndOnIsRefusedWithoutStatus) {
  // A factory that switches sharing off and on while the source is made.
  auto made = options();
  made.sourceFactory = [this](const RemoteViewSourceRequest&) -> RemoteViewSource {
    view_->allowSharing(peer(), false);
    view_->allowSharing(peer(), true);
    sources_.push_back(std::make_shared<testing::FakeCaptureSource>());
    return sources_.back();
  };
  RemoteViewCoordinator::Services services{a_->services()};
  view_ = RemoteViewCoordinator::make(a_->identity, made, services);
  wireCallbacks();
  open();
  share();
  EXPECT_EQ(kinds(sent()), std::vector<std::string>{"viewDenied"});
  ASSERT_EQ(sources_.size(), 1u);
  EXPECT_EQ(sources_[0]->stops, 1);
  EXPECT_TRUE(sources_[0]->started.empty());
  for (const auto& event : takeEvents()) EXPECT_EQ(event.rfind("status:", 0), std::string::npos) << event;
}

TEST_F(RemoteViewTest, AnAcceptanceThatCannotBeSentEndsTheNewSession) {
  open();
  view_->allowSharing(peer(), true);
  stream_->peer()->holdSends(true);
  write(viewMessage(WireCommand::viewRequest, Uuid::random()));
  stream_->peer()->completeHeldSends(NetworkError::posix(EPIPE));
  pump();
  // The failed write also closes the channel; the session ended first.
  Events statuses;
  for (const auto& event : takeEvents()) {
    if (event.starts_with("status:")) statuses.push_back(event);
  }
  EXPECT_EQ(statuses, (Events{status(RemoteViewStatus::sharing), status(RemoteViewStatus::stopped),
                              status(RemoteViewStatus::acceptanceUnsent)}));
  ASSERT_EQ(sources_.size(), 1u);
  EXPECT_EQ(sources_[0]->stops, 1);
  EXPECT_TRUE(view_->inspect().outgoing.empty());
}

TEST_F(RemoteViewTest, RecoveryRequestsAskTheSourceForAKeyFrame) {
  open();
  const Uuid session = share();
  for (const auto kind : {WireCommand::viewKeyFrame, WireCommand::viewUseTCP, WireCommand::viewCodecFallback}) {
    write(viewMessage(kind, session));
    write(viewMessage(kind, Uuid::random()));  // another session: ignored
  }
  EXPECT_EQ(sources_.at(0)->keyFrames, 3);
}

}  // namespace
}  // namespace quandrel
