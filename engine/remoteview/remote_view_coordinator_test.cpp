// The coordinator's lanes, what arrives on them, the application hooks,
// readiness and closure, and stop.

#include "engine/remoteview/remote_view_coordinator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/remoteview/remote_view_test_fixture.h"

namespace quandrel {
namespace {

using testing::RemoteViewTest;
using testing::trusted;
using Events = std::vector<std::string>;

TEST_F(RemoteViewTest, LanesTakeTheirPortsDiscoveryAndServiceFromTheOptions) {
  struct Case {
    std::uint16_t port;
    bool loopbackOnly;
    std::uint16_t videoPort;
  };
  for (const auto& c : {Case{42474, false, 42475}, Case{0, false, 0}, Case{42474, true, 42475}}) {
    SCOPED_TRACE(c.port);
    auto made = options();
    made.listenPort = c.port;
    made.loopbackOnly = c.loopbackOnly;
    make(made);
    const auto& view = view_->transport().options();
    const auto& video = view_->datagramTransport().options();
    EXPECT_EQ(view.listenPort, c.port);
    EXPECT_EQ(video.listenPort, c.videoPort);
    EXPECT_EQ(view.kind, LaneKind::view);
    EXPECT_EQ(video.kind, LaneKind::video);
    EXPECT_EQ(view.serviceType, "_quandrel-view._tcp");
    EXPECT_EQ(video.serviceType, "_quandrel-video._udp");
    EXPECT_EQ(view.discover, !c.loopbackOnly);
    EXPECT_EQ(video.discover, !c.loopbackOnly);
    EXPECT_EQ(view.loopbackOnly, c.loopbackOnly);
  }
  EXPECT_NE(std::find(a_->labels.begin(), a_->labels.end(), "com.brightwerks.Quandrel.remote-view-transfer"),
            a_->labels.end());
}

TEST_F(RemoteViewTest, FirstFrameTimeoutHasAFloor) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [given, stored] : std::vector<std::pair<double, double>>{
           {0, 0.05}, {-1, 0.05}, {nan, 0.05}, {0.01, 0.05}, {3.0, 3.0}}) {
    auto made = options();
    made.firstFrameTimeout = given;
    make(made);
    EXPECT_EQ(view_->options().firstFrameTimeout, stored) << given;
  }
}

TEST_F(RemoteViewTest, ReadinessAndClosureReachTheHooksInOrder) {
  open();
  EXPECT_TRUE(events_.empty()) << "the fixture clears what opening reported";
  closePeer();
  EXPECT_EQ(takeEvents(), (Events{"dropEncoders", "profile:none", "appDisconnected", "disconnected"}))
      << "closure without sessions still drops parked encoders and the profile request, as the lane closes";
  // A fresh channel: application sharing first, then the viewer.
  epoch_ = Uuid::random();
  stream_ = dialRaw(*raw_, net::Endpoint{testing::address(1), kPort});
  write(WireMessage("hello", epoch_));
  EXPECT_EQ(takeEvents(), (Events{"appConnected", "connected"}));
  EXPECT_EQ(laneEpochSeen_, epoch_);
}

TEST_F(RemoteViewTest, ApplicationSharingSeesMessagesFirstAndConsumedOnesGoNoFurther) {
  open();
  const Uuid session = request();
  takeEvents();
  traceApplicationMessages_ = true;
  applicationTakesMessages_ = true;
  write(viewMessage(WireCommand::viewDenied, session));
  EXPECT_EQ(takeEvents(), (Events{"appMessage:viewDenied"}));
  EXPECT_EQ(view_->inspect().requested.size(), 1u) << "the dispatcher never saw it";
  applicationTakesMessages_ = false;
  write(viewMessage(WireCommand::viewDenied, session));
  EXPECT_EQ(takeEvents(), (Events{"appMessage:viewDenied", "viewEnded", status(RemoteViewStatus::denied)}));
}

TEST_F(RemoteViewTest, FramesGoToApplicationSharingFirstAndOnlyTheViewedSessionReachesOnFrame) {
  open();
  const Uuid session = view();
  takeEvents();
  applicationTakesFrames_ = true;
  writeRecord(frameRecord(session, 1));
  EXPECT_EQ(takeEvents(), (Events{"appFrame"}));
  applicationTakesFrames_ = false;
  writeRecord(frameRecord(session, 2));
  writeRecord(frameRecord(Uuid::random(), 3));  // another session: dropped
  Bytes broken = frameRecord(session, 4);
  broken.pop_back();  // length no longer matches: dropped silently
  writeRecord(broken);
  EXPECT_EQ(takeEvents(), (Events{"appFrame", "frame:2", "appFrame"}));
}

TEST_F(RemoteViewTest, BinaryInputOnTheViewLaneGoesOnlyToApplicationSharing) {
  open();
  const Uuid session = view();
  takeEvents();
  WireMessage input(WireCommand::controlHeartbeat, epoch_, 5, std::nullopt, session);
  writeRecord(BinaryInput::encode({epoch_, 5, input}));
  writeRecord(BinaryInput::encode({epoch_, 6, std::nullopt}));  // acknowledgement only
  EXPECT_EQ(takeEvents(), (Events{"appInput:controlHeartbeat"}));
  // Without the hook the input is lost, never taken for a frame.
  view_->onApplicationInput = nullptr;
  writeRecord(BinaryInput::encode({epoch_, 7, input}));
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_TRUE(view_->isViewing(peer(), session));
}

TEST_F(RemoteViewTest, MessagesOnTheVideoLaneAreDroppedAndItsReadinessTracksTheDatagramPeer) {
  open();
  auto datagram = dialRaw(*raw_, net::Endpoint{testing::address(1), kPort + 1}, net::Transport::datagram);
  datagram->send(WireMessage("hello", Uuid::random()).encodeJson(), [](std::optional<NetworkError>) {});
  pump();
  EXPECT_EQ(view_->inspect().udpPeers, std::set<Uuid>{peer()});
  WireMessage stray = viewMessage(WireCommand::viewEnd, Uuid::random());
  stray.epoch = Uuid::random();
  datagram->send(stray.encodeJson(), [](std::optional<NetworkError>) {});
  pump();
  EXPECT_TRUE(takeEvents().empty());
  datagram->cancel();
  pump();
  EXPECT_TRUE(view_->inspect().udpPeers.empty());
}

TEST_F(RemoteViewTest, StopEndsEverySessionSilentlyAndForgetsPermissions) {
  open();
  const Uuid viewed = view();
  const Uuid shared = share();
  ASSERT_EQ(sources_.size(), 1u);
  sent();
  takeEvents();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    view_->stop();
    pump();
    const auto seen = view_->inspect();
    EXPECT_TRUE(seen.sharing.empty());
    EXPECT_TRUE(seen.incoming.empty());
    EXPECT_TRUE(seen.outgoing.empty());
    EXPECT_TRUE(seen.sessionState.empty());
    EXPECT_TRUE(seen.receiveState.empty());
    EXPECT_FALSE(view_->isViewing(peer(), viewed));
    EXPECT_FALSE(view_->isOutgoing(peer(), shared));
    EXPECT_EQ(sources_[0]->stops, 1) << "stopped once, by the first stop";
    // No message goes out, no status, no view-ended report; the channel's
    // closure is reported as usual and finds nothing left.
    EXPECT_TRUE(sent().empty());
    const auto events = takeEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "sharing:0"), events.end());
    for (const auto& event : events) {
      EXPECT_EQ(event.rfind("status:", 0), std::string::npos) << event;
      EXPECT_NE(event, "viewEnded");
    }
  }
}

TEST_F(RemoteViewTest, ConnectAddressesTheVideoLaneOnTheNextPortUnlessThereIsNone) {
  make();
  view_->updateTrust({trusted(*raw_->identity)});
  view_->start();
  pump();
  std::vector<std::uint16_t> heard;
  for (const std::uint16_t port : {std::uint16_t{43000}, std::uint16_t{65535}}) {
    view_->connect(trusted(*raw_->identity), "10.0.0.2", port);
    pump();
  }
  view_->connect(trusted(*raw_->identity), "peer.local", 43000);  // not an address: ignored
  pump();
  for (const auto& connection : a_->network.outgoing()) heard.push_back(connection->remoteEndpoint().port);
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::uint16_t>{43000, 43001, 65535}));
}

// A peer's known address serves both lanes, so that video datagrams flow
// also where the video service is never discovered.
TEST_F(RemoteViewTest, AKnownAddressIsDialledOnTheViewAndTheVideoLane) {
  make();
  view_->updateTrust({trusted(*raw_->identity)});
  view_->start();
  view_->setFallbackEndpoint(trusted(*raw_->identity), "10.0.0.2");
  pump();
  advance(0.1);
  std::vector<std::uint16_t> heard;
  for (const auto& connection : a_->network.outgoing()) heard.push_back(connection->remoteEndpoint().port);
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::uint16_t>{42474, 42475}));
}

}  // namespace
}  // namespace quandrel
