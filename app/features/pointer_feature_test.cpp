#include <gtest/gtest.h>

#include <algorithm>

#include "app/workspace_pointer_test_support.h"
#include "engine/settings/workspace_preferences_store.h"

namespace quandrel::testing {
namespace {

class WorkspacePointerTest : public ScriptedWorkspaceTest {
protected:
  // `a` started, trusting `s` (and `others`, never connected), connected to
  // it; the route request that follows the connection is left unanswered.
  void connect(WorkspaceDevice& a, ScriptedPeer& s, std::vector<TrustedPeer> others = {}) {
    others.insert(others.begin(), s.asPeer("Sierra"));
    a.trust(others);
    a.start();
    settle();
    s.pairWith(a);
    // Only a dials: it waits a moment first when its identity sorts higher.
    for (double waited = 0; waited < PeerTransport::kDialYield + 0.1; waited += 0.05) {
      run(0.05);
      if (a.state().workspace.connected.contains(s.id())) break;
    }
    run(0.05);
    ASSERT_TRUE(a.state().workspace.connected.contains(s.id()));
  }

  // The lease of the latest request of `command` that `s` received.
  static Uuid lastLease(const ScriptedPeer& s, WireCommand command) {
    const auto requests = s.received(command);
    return requests.empty() ? Uuid() : requests.back().lease.value_or(Uuid());
  }

  static WireMessage answer(WireCommand command, const Uuid& lease, std::optional<DisplayPacket> display,
                            std::optional<std::int64_t> departureVersion = 1) {
    WireMessage message(command, std::nullopt, std::nullopt, std::nullopt, lease);
    if (display) message.display = *display;
    message.departureVersion = departureVersion;
    return message;
  }

  static std::vector<Uuid> leasesOf(const std::vector<WireMessage>& messages) {
    std::vector<Uuid> leases;
    for (const auto& message : messages) leases.push_back(message.lease.value_or(Uuid()));
    return leases;
  }

  const DisplayPacket screen_{0, 0, 1920, 1080};
};

// --- route requests and grants ---

TEST_F(WorkspacePointerTest, AConnectedPeerIsAskedForARouteWithTheDepartureChoices) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  run(0.2);
  const auto requests = s.received(WireCommand::workspacePointerRequest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].lease.has_value());
  EXPECT_EQ(requests[0].hideCursorOnLeave, true);
  EXPECT_EQ(requests[0].clearFocusOnLeave, false);
  EXPECT_EQ(requests[0].departureVersion, 1);
  EXPECT_FALSE(requests[0].sequence || requests[0].input);
}

TEST_F(WorkspacePointerTest, AGrantWithAUsableDisplayEndsTheRequestAndDepartureSupportFollowsTheGrant) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> departureVersion;
    bool supported;
  };
  std::uint8_t address = 1;
  for (const Case& c : {Case{"departure version 1", 1, true}, Case{"no departure version", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    auto& a = addDevice(address++);
    auto& s = addScripted(address++);
    ASSERT_NO_FATAL_FAILURE(connect(a, s));
    run(0.2);
    const Uuid lease = lastLease(s, WireCommand::workspacePointerRequest);
    s.send(a.id(), answer(WireCommand::controlGranted, lease, screen_, c.departureVersion));
    run(1.0);
    EXPECT_EQ(a.state().pointer.departureSupported.contains(s.id()), c.supported);
    EXPECT_EQ(s.received(WireCommand::workspacePointerRequest).size(), 1u) << "a granted route is not asked again";
    EXPECT_TRUE(s.received(WireCommand::controlEnd).empty()) << "the granted route stays";
    const auto departure = s.received(WireCommand::workspaceDeparturePreferences);
    ASSERT_EQ(departure.size(), c.supported ? 1u : 0u);
    if (c.supported) {
      EXPECT_EQ(departure[0].lease, lease);
      EXPECT_EQ(departure[0].departureVersion, 1);
    }
  }
}

// A peer whose main display moves or changes size keeps its route and lease:
// the route takes the new rectangle. An unusable or unchanged rectangle, or
// one from a peer without a route, changes nothing.
TEST_F(WorkspacePointerTest, APeersMovedDisplayReplacesTheRectangleOfItsRouteAndKeepsTheLease) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  auto target = [&] { return a.model->feature<PointerFeature>().workspaceTarget(s.id()); };
  run(0.2);
  auto metadata = [&](std::optional<DisplayPacket> display) {
    WireMessage message(WireCommand::workspaceDisplay);
    message.display = display;
    s.send(a.id(), message);
    run(0.1);
  };
  metadata(DisplayPacket{0, 0, 2560, 1440});
  EXPECT_EQ(target(), nullptr) << "no route yet";

  const Uuid lease = lastLease(s, WireCommand::workspacePointerRequest);
  s.send(a.id(), answer(WireCommand::controlGranted, lease, screen_));
  run(0.2);
  ASSERT_NE(target(), nullptr);
  const DisplayPacket moved{-200, 100, 2560, 1440};
  metadata(moved);
  ASSERT_NE(target(), nullptr);
  EXPECT_EQ(target()->display, moved);
  EXPECT_EQ(target()->lease, lease);
  metadata(DisplayPacket{0, 0, -5, 1080});
  metadata(std::nullopt);
  ASSERT_NE(target(), nullptr);
  EXPECT_EQ(target()->display, moved);
  EXPECT_EQ(s.received(WireCommand::workspacePointerRequest).size(), 1u) << "no new request";
  EXPECT_TRUE(s.received(WireCommand::controlEnd).empty());
}

// Control requests and route messages act only with a lease: without one
// they end without effect, so nothing is answered; the same request with a
// lease is answered.
TEST_F(WorkspacePointerTest, ControlAndRouteMessagesWithoutALeaseHaveNoEffect) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  run(0.2);
  auto answers = [&] {
    return s.received(WireCommand::controlGranted).size() + s.received(WireCommand::controlDenied).size() +
           s.received(WireCommand::controlEnd).size();
  };
  s.clear();
  for (const WireCommand kind :
       {WireCommand::controlRequest, WireCommand::pointerRequest, WireCommand::cursorProbeRequest,
        WireCommand::workspacePointerRequest, WireCommand::controlInput, WireCommand::controlHeartbeat}) {
    SCOPED_TRACE(static_cast<int>(kind));
    s.send(a.id(), WireMessage(kind));
    run(0.2);
    EXPECT_EQ(answers(), 0u);
  }
  s.send(a.id(), answer(WireCommand::controlRequest, Uuid::random(), std::nullopt, std::nullopt));
  run(0.2);
  EXPECT_EQ(answers(), 1u) << "with a lease the request is answered";
}

// A grant whose display is missing or not a usable rectangle never becomes a
// route: the request runs out, is ended and asked again.
TEST_F(WorkspacePointerTest, AGrantWithUnusableGeometryIsNotARouteAndTheRequestIsEndedAndRetried) {
  const std::vector<std::optional<DisplayPacket>> displays = {
      std::nullopt, DisplayPacket{0, 0, 0, 1080}, DisplayPacket{-140000, 0, 1920, 1080},
      DisplayPacket{0, 0, 1920, 200000}};
  std::uint8_t address = 1;
  for (const auto& display : displays) {
    auto& a = addDevice(address++);
    auto& s = addScripted(address++);
    ASSERT_NO_FATAL_FAILURE(connect(a, s));
    run(0.2);
    const Uuid lease = lastLease(s, WireCommand::workspacePointerRequest);
    s.send(a.id(), answer(WireCommand::controlGranted, lease, display));
    run(2.1);
    EXPECT_EQ(leasesOf(s.received(WireCommand::controlEnd)), std::vector<Uuid>{lease});
    run(0.3);
    const auto requests = s.received(WireCommand::workspacePointerRequest);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].lease, lease);
    EXPECT_EQ(a.state().pointer.status, pointerStatus(PointerStatus::preparingEdges));
  }
}

// Unanswered requests are retried after 0.25, 0.5, 1, 2 and 2 s (each after
// its 2 s answer window), then every 5 s with the peer's name in the status.
TEST_F(WorkspacePointerTest, UnansweredRouteRequestsBackOffThenWaitForThePeer) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  std::vector<double> sentAt;
  double now = 0;
  std::size_t seen = 0;
  while (now < 40 && sentAt.size() < 8) {
    run(0.05);
    now += 0.05;
    const auto count = s.received(WireCommand::workspacePointerRequest).size();
    if (count > seen) sentAt.push_back(now);
    seen = count;
  }
  ASSERT_EQ(sentAt.size(), 8u);
  const std::vector<double> gaps = {2.25, 2.5, 3.0, 4.0, 4.0, 7.0, 7.0};
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    EXPECT_NEAR(sentAt[i + 1] - sentAt[i], gaps[i], 0.1) << "gap " << i;
  }
  EXPECT_EQ(a.state().pointer.status, pointerStatus(PointerStatus::waitingForPeer, {"Sierra"}));
  EXPECT_EQ(s.received(WireCommand::controlEnd).size(), 7u) << "every request that ran out was ended";
}

// The granted route is kept alive by heartbeats; a peer that answers none
// loses it at the liveness limit and is asked for a new one. With nothing
// under way the route rests (a heartbeat every 4 s, 9 s of silence allowed).
TEST_F(WorkspacePointerTest, APeerThatStopsAcknowledgingLosesItsRouteAndIsAskedAgain) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  run(0.2);
  const Uuid lease = lastLease(s, WireCommand::workspacePointerRequest);
  s.send(a.id(), answer(WireCommand::controlGranted, lease, screen_));
  run(1.0);
  const auto heartbeats = s.received(WireCommand::controlHeartbeat);
  ASSERT_GE(heartbeats.size(), 4u);
  EXPECT_EQ(heartbeats.back().lease, lease);
  for (double waited = 0; waited < 1.0; waited += 0.1) {
    for (const auto& heartbeat : s.received(WireCommand::controlHeartbeat)) {
      WireMessage ack(WireCommand::controlHeartbeatACK, std::nullopt, heartbeat.sequence, std::nullopt, lease);
      s.send(a.id(), ack);
    }
    s.clear();
    run(0.1);
  }
  EXPECT_TRUE(s.received(WireCommand::workspacePointerRequest).empty()) << "an acknowledged route stays";
  run(8.5);
  EXPECT_TRUE(s.received(WireCommand::workspacePointerRequest).empty()) << "a resting route outlives 1.5 s";
  EXPECT_LE(s.received(WireCommand::controlHeartbeat).size(), 3u) << "resting heartbeats come every 4 s";
  run(5.0);
  const auto requests = s.received(WireCommand::workspacePointerRequest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].lease, lease);
}

TEST_F(WorkspacePointerTest, ADenialRetriesWithoutEndingAndAStaleAnswerChangesNothing) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  run(0.2);
  const Uuid lease = lastLease(s, WireCommand::workspacePointerRequest);
  s.send(a.id(), answer(WireCommand::controlGranted, Uuid::random(), screen_));
  s.send(a.id(), answer(WireCommand::controlDenied, Uuid::random(), std::nullopt));
  run(0.1);
  EXPECT_EQ(s.received(WireCommand::workspacePointerRequest).size(), 1u);
  EXPECT_TRUE(s.received(WireCommand::workspaceDeparturePreferences).empty());
  EXPECT_FALSE(a.state().error);

  s.send(a.id(), answer(WireCommand::controlDenied, lease, std::nullopt));
  run(0.3);
  EXPECT_EQ(s.received(WireCommand::workspacePointerRequest).size(), 2u);
  EXPECT_TRUE(s.received(WireCommand::controlEnd).empty());
  EXPECT_FALSE(a.state().error) << "a denied route is no error for the person";
}

TEST_F(WorkspacePointerTest, APeerWhoseAccessRecordWithdrawsControlIsNotAskedUntilItAllowsIt) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  run(0.2);
  const Uuid pending = lastLease(s, WireCommand::workspacePointerRequest);
  WireMessage refused(WireCommand::workspaceAccess);
  refused.workspaceAccess = WorkspaceAccess(false, false);
  s.send(a.id(), refused);
  run(10);
  EXPECT_EQ(leasesOf(s.received(WireCommand::controlEnd)), std::vector<Uuid>{pending});
  EXPECT_EQ(s.received(WireCommand::workspacePointerRequest).size(), 1u);

  WireMessage allowed(WireCommand::workspaceAccess);
  allowed.workspaceAccess = WorkspaceAccess(true, false);
  s.send(a.id(), allowed);
  run(0.1);
  EXPECT_EQ(s.received(WireCommand::workspacePointerRequest).size(), 2u);
}

// --- the explicit pointer request ---

class WorkspacePointerRequestTest : public WorkspacePointerTest {
protected:
  // `a` connected to `s`, its route request denied away and its back-off
  // spent on a peer that never answers again.
  void connectQuietly(WorkspaceDevice& a, ScriptedPeer& s) {
    ASSERT_NO_FATAL_FAILURE(connect(a, s));
    run(0.2);
    s.clear();
  }

  // Moves the clock and a's tap in steps of 10 ms.
  void step(WorkspaceDevice& a, double seconds) {
    for (double done = 0; done + 1e-9 < seconds; done += 0.01) {
      clock_.advance(0.01);
      a.platform.inputTap().scheduler().advance(0.01);
      settle();
    }
  }

  // a asks s for the timed hand-off, s grants it and a's pointer crosses
  // a's right edge onto s.
  void enterTimedHandOff(WorkspaceDevice& a, ScriptedPeer& s) {
    a.model->feature<HandoffFeature>().startPointer(s.id(), true);
    step(a, 0.05);
    const Uuid id = lastLease(s, WireCommand::pointerRequest);
    s.send(a.id(), answer(WireCommand::controlGranted, id, screen_));
    step(a, 0.05);
    ASSERT_TRUE(a.state().pointer.sendingPointer);
    EXPECT_EQ(a.state().pointer.status, pointerStatus(HandoffStatus::edgeReady, {"right"}));

    platform::NativeEvent edge(platform::NativeEvent::kMouseMoved);
    edge.location = {1439, 450};
    edge.setIntegerValue(platform::NativeEventField::mouseDeltaX, 5);
    a.platform.inputTap().deliver(edge);
    step(a, 0.05);
    ASSERT_EQ(a.state().pointer.status, pointerStatus(HandoffStatus::timedHandoffActive));
  }
};

TEST_F(WorkspacePointerRequestTest, AnUnansweredPointerRequestEndsAfterTwoSecondsAndALateGrantIsIgnored) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connectQuietly(a, s));
  a.model->feature<HandoffFeature>().startPointer(s.id(), true);
  a.model->feature<HandoffFeature>().startPointer(s.id(), true);
  run(0.1);
  const auto requests = s.received(WireCommand::pointerRequest);
  ASSERT_EQ(requests.size(), 1u) << "a second start while the first waits does nothing";
  EXPECT_EQ(requests[0].handoffEdge, HandoffEdge::right);
  EXPECT_EQ(a.state().pointer.status, pointerStatus(HandoffStatus::preparingEdge, {"right"}));
  const Uuid id = *requests[0].lease;
  run(2.0);
  EXPECT_EQ(a.state().pointer.status, pointerStatus(HandoffStatus::waitingForPeer));
  EXPECT_FALSE(a.state().error) << "an automatic request shows no alert";
  const auto ends = s.received(WireCommand::controlEnd);
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(ends.back().lease, id);

  s.send(a.id(), answer(WireCommand::controlGranted, id, screen_));
  run(0.1);
  EXPECT_FALSE(a.state().pointer.sendingPointer);
}

// Bad input from the peer: a grant of the pointer request whose display is
// missing or unusable is refused with "controlEnd" and says so.
TEST_F(WorkspacePointerRequestTest, AGrantWithInvalidGeometryIsRefusedWithControlEnd) {
  const std::vector<std::optional<DisplayPacket>> displays = {std::nullopt, DisplayPacket{0, 0, -5, 1080},
                                                              DisplayPacket{0, 131073, 1920, 1080}};
  std::uint8_t address = 1;
  for (const auto& display : displays) {
    auto& a = addDevice(address++);
    auto& s = addScripted(address++);
    ASSERT_NO_FATAL_FAILURE(connectQuietly(a, s));
    a.model->feature<HandoffFeature>().startPointer(s.id(), true);
    run(0.1);
    const Uuid id = lastLease(s, WireCommand::pointerRequest);
    s.send(a.id(), answer(WireCommand::controlGranted, id, display));
    run(0.1);
    EXPECT_EQ(a.state().pointer.status, pointerStatus(HandoffStatus::invalidGeometry));
    EXPECT_FALSE(a.state().pointer.sendingPointer);
    const auto ends = s.received(WireCommand::controlEnd);
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().lease, id);
    a.model->feature<HandoffFeature>().startPointer(s.id(), true);
    run(0.1);
    EXPECT_EQ(s.received(WireCommand::pointerRequest).size(), 2u) << "the refused request no longer blocks";
  }
}

// A granted pointer hand-off whose start fails (a key is held down) ends the
// request at once, tells the peer, and is asked again with growing delays
// rather than every 150 ms.
TEST_F(WorkspacePointerRequestTest, AFailedHandOffStartEndsTheRequestAndRestartsWithBackOff) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connectQuietly(a, s));
  a.platform.inputTap().setInputState(platform::InputTap::InputState{.keysDown = {0}});
  a.model->feature<HandoffFeature>().startPointer(s.id(), true);
  std::vector<double> gaps;
  for (int attempt = 0; attempt < 4; ++attempt) {
    run(0.05);
    const auto requests = s.received(WireCommand::pointerRequest);
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(attempt + 1));
    const Uuid id = *requests.back().lease;
    s.send(a.id(), answer(WireCommand::controlGranted, id, screen_));
    run(0.05);
    EXPECT_FALSE(a.state().pointer.sendingPointer);
    EXPECT_EQ(a.state().pointer.status, pointerStatus(HandoffStatus::pointerCaptureFailed));
    EXPECT_EQ(a.state().error, alert(HandoffAlert::releaseHeldInput));
    const auto ends = s.received(WireCommand::controlEnd);
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().lease, id);
    double waited = 0;
    while (s.received(WireCommand::pointerRequest).size() == requests.size() && waited < 10) {
      run(0.05);
      waited += 0.05;
    }
    gaps.push_back(waited);
  }
  const std::vector<double> expected = {0.25, 0.5, 1.0, 2.0};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(gaps[i], expected[i], 0.06) << "restart " << i;
  std::vector<Uuid> started = leasesOf(s.received(WireCommand::pointerRequest));
  started.resize(4);
  // The driver and the model may both end the lease; the peer ignores the
  // end of a lease it no longer holds.
  const auto ends = leasesOf(s.received(WireCommand::controlEnd));
  for (const Uuid& lease : started) {
    EXPECT_NE(std::find(ends.begin(), ends.end(), lease), ends.end()) << "every failed start is ended";
  }
}

// A timed hand-off that ran and ends because the peer stops acknowledging:
// the activation status is recognised and replaced, and the hand-off is
// asked for again soon.
TEST_F(WorkspacePointerRequestTest, AHandOffThatRanEndsSafelyAndIsAskedAgainSoon) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connectQuietly(a, s));
  ASSERT_NO_FATAL_FAILURE(enterTimedHandOff(a, s));

  s.clear();
  std::vector<PointerStatusLine> shown;
  double stoppedAt = -1, askedAt = -1;
  for (double now = 0; now < 1.5 && askedAt < 0; now += 0.01) {
    step(a, 0.01);
    shown.push_back(a.state().pointer.status);
    if (stoppedAt < 0 && !a.state().pointer.sendingPointer) stoppedAt = now;
    if (!s.received(WireCommand::pointerRequest).empty()) askedAt = now;
  }
  EXPECT_NE(std::find(shown.begin(), shown.end(), pointerStatus(HandoffStatus::stoppedSafely)), shown.end())
      << "the activation status is replaced";
  ASSERT_GE(stoppedAt, 0) << "an unacknowledged session ends";
  ASSERT_GE(askedAt, 0);
  EXPECT_NEAR(askedAt - stoppedAt, 0.15, 0.03) << "a session that ran is asked for again after 150 ms";
  EXPECT_FALSE(a.state().error);
}

// A timed hand-off that has the pointer when sharing pauses or the
// workspace stops ends with the pause, not with the line of a hand-off that
// stopped by itself.
TEST_F(WorkspacePointerRequestTest, AHandOffEndedByAPauseOrAStopDoesNotSayItStoppedSafely) {
  std::uint8_t address = 1;
  for (bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "pause" : "stop");
    auto& a = addDevice(address++);
    auto& s = addScripted(address++);
    ASSERT_NO_FATAL_FAILURE(connectQuietly(a, s));
    ASSERT_NO_FATAL_FAILURE(enterTimedHandOff(a, s));
    // Each line the state holds, however briefly: heard before the next change.
    std::vector<PointerStatusLine> shown;
    const auto observation = a.model->observe([&] { shown.push_back(a.state().pointer.status); });
    if (pause) {
      a.model->stopInput();
    } else {
      a.model->setListening(false);
    }
    step(a, 0.5);
    EXPECT_FALSE(a.state().pointer.sendingPointer);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), pointerStatus(HandoffStatus::stoppedSafely)), 0);
    EXPECT_EQ(a.state().pointer.status, pointerStatus(WorkspacePointerStatus::paused));
  }
}

// --- controlled side ---

TEST_F(WorkspacePointerTest, GrantsCarryTheDepartureVersionAndOnlyPointerKindsCarryADisplay) {
  struct Case {
    WireCommand request;
    bool display;
  };
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  run(0.2);
  for (const Case& c : {Case{WireCommand::controlRequest, false}, Case{WireCommand::pointerRequest, true},
                        Case{WireCommand::cursorProbeRequest, true}, Case{WireCommand::workspacePointerRequest, true}}) {
    SCOPED_TRACE(rawValue(c.request));
    s.clear();
    const Uuid lease = Uuid::random();
    s.send(a.id(), WireMessage(c.request, std::nullopt, std::nullopt, std::nullopt, lease));
    run(0.1);
    const auto granted = s.received(WireCommand::controlGranted);
    ASSERT_EQ(granted.size(), 1u) << "answered with " << s.received(WireCommand::controlDenied).size() << " denials";
    EXPECT_EQ(granted[0].lease, lease);
    EXPECT_EQ(granted[0].departureVersion, 1);
    EXPECT_EQ(granted[0].display.has_value(), c.display);
    s.send(a.id(), WireMessage(WireCommand::controlEnd, std::nullopt, std::nullopt, std::nullopt, lease));
    run(0.1);
  }
}

TEST_F(WorkspacePointerTest, TheConnectionMetadataCarriesTheMainDisplayAndCleanedDisplayTiles) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  const std::string longName(200, 'n');
  a.platform.displayServices().setConfiguration({
      .mainDisplay = 1,
      .displays = {platform::Display{.id = 1, .name = "Panel\t\xE2\x80\x8Bone", .bounds = {0, 0, 1440, 900},
                                     .builtIn = true, .active = true},
                   platform::Display{.id = 2, .name = longName, .bounds = {1440, 0, 1920, 1080}, .active = true}},
  });
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  const auto metadata = s.received(WireCommand::workspaceDisplay);
  ASSERT_FALSE(metadata.empty());
  const WireMessage& sent = metadata.back();
  EXPECT_EQ(sent.display, (DisplayPacket{0, 0, 1440, 900}));
  ASSERT_TRUE(sent.attachedDisplays.has_value());
  const auto& tiles = *sent.attachedDisplays;
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0].name, "Panelone") << "a tab and a zero-width space are dropped";
  EXPECT_EQ(tiles[0].builtIn, true);
  EXPECT_EQ(tiles[0].column, 0);
  EXPECT_EQ(tiles[1].name, std::string(128, 'n'));
  EXPECT_EQ(tiles[1].column, 1);
  EXPECT_TRUE(WorkspaceDisplaySummary::valid(tiles)) << "the peer accepts what we send";
}

// --- arrangement ---

class WorkspaceArrangementTest : public WorkspacePointerTest {
protected:
  static DevicePlacement cell(std::int64_t column, std::int64_t row) { return *DevicePlacement::make(column, row); }

  static PeerPreferences savedRules(const WorkspaceDevice& device, const Uuid& peer) {
    return WorkspacePreferencesStore(device.stateFolder()).load().preferences(peer);
  }
};

TEST_F(WorkspaceArrangementTest, MovingOntoAnOccupiedCellSwapsSavesAndTellsTheConnectedPeerItsMirror) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  auto& other = addDevice(3);
  ASSERT_NO_FATAL_FAILURE(connect(a, s, {other.asPeer("Oscar")}));
  const DevicePlacement sierraWas = a.model->feature<ArrangementFeature>().placement(s.id());
  const DevicePlacement oscarAt = a.model->feature<ArrangementFeature>().placement(other.id());
  ASSERT_NE(sierraWas, oscarAt);
  s.clear();

  a.model->feature<ArrangementFeature>().move(s.id(), oscarAt);
  run(0.1);
  EXPECT_EQ(a.model->feature<ArrangementFeature>().placement(s.id()), oscarAt);
  EXPECT_EQ(a.model->feature<ArrangementFeature>().placement(other.id()), sierraWas);
  EXPECT_EQ(savedRules(a, s.id()).placement, oscarAt);
  EXPECT_EQ(savedRules(a, other.id()).placement, sierraWas);
  EXPECT_EQ(a.state().rules.handoffEdges.at(s.id()), oscarAt.fallbackEdge());
  EXPECT_EQ(a.state().rules.handoffEdges.at(other.id()), sierraWas.fallbackEdge());
  const auto mirrored = s.received(WireCommand::workspacePlacement);
  ASSERT_EQ(mirrored.size(), 1u) << "the unconnected occupant hears nothing";
  EXPECT_EQ(*mirrored[0].placement, oscarAt.opposite());

  s.clear();
  a.model->feature<ArrangementFeature>().move(s.id(), oscarAt);
  run(0.1);
  EXPECT_TRUE(s.received(WireCommand::workspacePlacement).empty()) << "a move to the same cell does nothing";
}

// The cells of this device's other displays are taken: a peer is not moved
// onto one, while a free cell beside them still takes it.
TEST_F(WorkspaceArrangementTest, APeerIsNotMovedOntoTheCellOfOneOfThisDevicesOwnDisplays) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  a.platform.displayServices().setConfiguration({
      .mainDisplay = 1,
      .displays = {platform::Display{.id = 1, .name = "Main", .bounds = {0, 0, 1440, 900}, .active = true},
                   platform::Display{.id = 2, .name = "Beside", .bounds = {1440, 0, 1920, 1080}, .active = true}},
  });
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  auto& arrangement = a.model->feature<ArrangementFeature>();
  ASSERT_EQ(arrangement.localDisplays().size(), 2u);
  const DevicePlacement own = cell(arrangement.localDisplays()[1].column, arrangement.localDisplays()[1].row);
  const DevicePlacement before = arrangement.placement(s.id());
  const auto savedBefore = savedRules(a, s.id()).placement;
  s.clear();

  arrangement.move(s.id(), own);
  run(0.1);
  EXPECT_EQ(arrangement.placement(s.id()), before);
  EXPECT_EQ(savedRules(a, s.id()).placement, savedBefore);
  EXPECT_TRUE(s.received(WireCommand::workspacePlacement).empty());

  const DevicePlacement free = cell(own.column(), own.row() + 1);
  arrangement.move(s.id(), free);
  run(0.1);
  EXPECT_EQ(savedRules(a, s.id()).placement, free);
  EXPECT_EQ(s.received(WireCommand::workspacePlacement).size(), 1u);
}

// A cell off the fourteen named ones is mirrored exactly, so that the peer
// keeps this device where this one keeps it.
TEST_F(WorkspaceArrangementTest, AFarCellIsMirroredExactly) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  s.clear();
  a.model->feature<ArrangementFeature>().move(s.id(), cell(-3, 1));
  run(0.1);
  const auto mirrored = s.received(WireCommand::workspacePlacement);
  ASSERT_EQ(mirrored.size(), 1u);
  EXPECT_EQ(*mirrored[0].placement, cell(3, -1));
  EXPECT_EQ(savedRules(a, s.id()).edge, HandoffEdge::left);
}

// A reported cell is stored as the peer's; the device that decides for the
// pair (the lower identity) confirms it once, the other takes it silently.
TEST_F(WorkspaceArrangementTest, AReportedPlacementIsStoredAndOnlyTheDeciderConfirmsIt) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  const bool aDecides = a.idText() < s.id().toString();
  EXPECT_EQ(s.received(WireCommand::workspacePlacement).size(), aDecides ? 1u : 0u)
      << "on connection only the decider tells";
  s.clear();
  WireMessage report(WireCommand::workspacePlacement);
  report.placement = DevicePlacement::topLeft;
  s.send(a.id(), report);
  run(0.1);
  EXPECT_EQ(a.model->feature<ArrangementFeature>().placement(s.id()), DevicePlacement::topLeft);
  EXPECT_EQ(savedRules(a, s.id()).edge, HandoffEdge::left);
  EXPECT_EQ(a.state().rules.handoffEdges.at(s.id()), HandoffEdge::left);
  const auto answers = s.received(WireCommand::workspacePlacement);
  ASSERT_EQ(answers.size(), aDecides ? 1u : 0u);
  if (aDecides) {
    EXPECT_EQ(*answers[0].placement, DevicePlacement::bottomRight);
  }
  s.clear();
  s.send(a.id(), report);
  run(0.1);
  EXPECT_TRUE(s.received(WireCommand::workspacePlacement).empty()) << "the same cell again changes nothing";
}

// Whatever cell a peer reports, no two peers and no peer and one of this
// device's displays end up in one cell: a display's cell is refused, and
// the peer is told where it sits instead.
TEST_F(WorkspaceArrangementTest, AMirroredPlacementNeverSharesACell) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  auto& other = addDevice(3);
  a.platform.displayServices().setConfiguration({
      .mainDisplay = 1,
      .displays = {platform::Display{.id = 1, .name = "Main", .bounds = {0, 0, 1440, 900}, .active = true},
                   platform::Display{.id = 2, .name = "Beside", .bounds = {1440, 0, 1920, 1080}, .active = true}},
  });
  ASSERT_NO_FATAL_FAILURE(connect(a, s, {other.asPeer("Oscar")}));
  auto& arrangement = a.model->feature<ArrangementFeature>();
  ASSERT_EQ(arrangement.localDisplays().size(), 2u);
  const DevicePlacement own = cell(arrangement.localDisplays()[1].column, arrangement.localDisplays()[1].row);
  const DevicePlacement oscarAt = arrangement.placement(other.id());
  EXPECT_NE(arrangement.placement(s.id()), own);
  EXPECT_NE(oscarAt, own);
  s.clear();

  WireMessage report(WireCommand::workspacePlacement);
  report.placement = oscarAt;
  s.send(a.id(), report);
  run(0.1);
  EXPECT_NE(arrangement.placement(s.id()), arrangement.placement(other.id()));

  s.clear();
  report.placement = own;
  s.send(a.id(), report);
  run(0.1);
  const DevicePlacement now = arrangement.placement(s.id());
  EXPECT_NE(now, own) << "not on this device's display";
  EXPECT_NE(now, arrangement.placement(other.id()));
  const auto answers = s.received(WireCommand::workspacePlacement);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(*answers[0].placement, now.opposite());
}

TEST_F(WorkspaceArrangementTest, AFailedSaveKeepsTheArrangementAndSendsNothing) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  const DevicePlacement before = a.model->feature<ArrangementFeature>().placement(s.id());
  s.clear();
  const auto file = a.stateFolder() / WorkspacePreferencesStore::kFileName;
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "held");
  a.model->feature<ArrangementFeature>().move(s.id(), DevicePlacement::bottom);
  run(0.1);
  EXPECT_EQ(a.state().error, alert(ArrangementAlert::layoutNotSaved));
  WireMessage report(WireCommand::workspacePlacement);
  report.placement = DevicePlacement::top;
  s.send(a.id(), report);
  run(0.1);
  EXPECT_EQ(a.state().error, alert(ArrangementAlert::mirroredLayoutNotSaved));
  EXPECT_EQ(a.model->feature<ArrangementFeature>().placement(s.id()), before);
  EXPECT_TRUE(s.received(WireCommand::workspacePlacement).empty());
}

TEST_F(WorkspaceArrangementTest, LaterPeersSharingACellMoveToTheFirstFreeCells) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  auto& c = addDevice(3);
  auto& d = addDevice(4);
  a.trust({b.asPeer("Bravo"), c.asPeer("Charlie"), d.asPeer("Delta")});
  WorkspacePreferences preferences;
  for (const auto* device : {&b, &c, &d}) {
    PeerPreferences rules = PeerPreferences::defaults();
    rules.placement = DevicePlacement::left;
    rules.edge = HandoffEdge::left;
    preferences.set(rules, device->id());
  }
  WorkspacePreferencesStore(a.stateFolder()).save(preferences);
  a.start();
  settle();
  EXPECT_EQ(a.model->feature<ArrangementFeature>().placement(b.id()), DevicePlacement::left);
  EXPECT_EQ(a.model->feature<ArrangementFeature>().placement(c.id()), DevicePlacement::right);
  EXPECT_EQ(a.model->feature<ArrangementFeature>().placement(d.id()), DevicePlacement::top);
  EXPECT_EQ(savedRules(a, c.id()).edge, HandoffEdge::right);
  EXPECT_EQ(savedRules(a, d.id()).edge, HandoffEdge::top);
}

TEST_F(WorkspaceArrangementTest, PeerNamesFallBackFromCustomNameToRecordToAPlainWord) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  a.trust({b.asPeer("Bravo")});
  a.start();
  settle();
  EXPECT_EQ(a.model->displayName(b.id()), "Bravo");
  EXPECT_EQ(a.model->displayName(Uuid::random()), "") << "the text catalogue words it";
  a.model->rename(b.id(), "Studio");
  settle();
  EXPECT_EQ(a.model->displayName(b.id()), "Studio");
}

TEST_F(WorkspaceArrangementTest, DepartureChoicesAreSavedAndTravelWithTheRouteRequest) {
  auto& a = addDevice(1);
  auto& s = addScripted(9);
  ASSERT_NO_FATAL_FAILURE(connect(a, s));
  run(0.2);
  const Uuid lease = lastLease(s, WireCommand::workspacePointerRequest);
  s.clear();
  a.model->feature<PointerFeature>().departurePreference(s.id(), false, std::nullopt);
  run(0.1);
  EXPECT_EQ(savedRules(a, s.id()).hideCursorOnLeave, false);
  EXPECT_TRUE(s.received(WireCommand::workspaceDeparturePreferences).empty()) << "no route yet";

  s.send(a.id(), answer(WireCommand::controlGranted, lease, screen_));
  run(0.1);
  a.model->feature<PointerFeature>().departurePreference(s.id(), std::nullopt, true);
  run(0.1);
  const auto sent = s.received(WireCommand::workspaceDeparturePreferences);
  ASSERT_EQ(sent.size(), 2u) << "one with the grant, one for the change";
  EXPECT_EQ(sent[1].lease, lease);
  EXPECT_EQ(sent[1].hideCursorOnLeave, false);
  EXPECT_EQ(sent[1].clearFocusOnLeave, true);
}

TEST_F(WorkspaceArrangementTest, APeerWhoseShortcutAnEarlierPeerHoldsGetsTheUnavailableText) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  auto& c = addDevice(3);
  a.trust({b.asPeer("Bravo"), c.asPeer("Charlie")});
  WorkspacePreferences preferences;
  const DesktopShortcut chord{.key = 40, .flags = DesktopShortcut::kControl | DesktopShortcut::kOption, .label = "K"};
  for (const auto* device : {&b, &c}) {
    PeerPreferences rules = PeerPreferences::defaults();
    rules.placement = device == &b ? DevicePlacement::left : DevicePlacement::right;
    rules.desktopShortcut = chord;
    preferences.set(rules, device->id());
  }
  WorkspacePreferencesStore(a.stateFolder()).save(preferences);
  a.start();
  settle();
  EXPECT_EQ(a.platform.hotKeys().registered().size(), 1u);
  EXPECT_FALSE(a.state().pointer.desktopShortcutErrors.contains(b.id()));
  EXPECT_EQ(a.state().pointer.desktopShortcutErrors.at(c.id()), DesktopShortcutError::unavailable);
  a.model->feature<PointerFeature>().refreshDesktopShortcuts(true);
  settle();
  EXPECT_TRUE(a.platform.hotKeys().registered().empty()) << "suspended: nothing registered";
  EXPECT_TRUE(a.state().pointer.desktopShortcutErrors.contains(c.id())) << "the errors stay while suspended";
}

TEST_F(WorkspaceArrangementTest, ADesktopShortcutIsRegisteredBeforeItIsSavedAndARefusedOneIsNotSaved) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  auto& c = addDevice(3);
  a.trust({b.asPeer("Bravo"), c.asPeer("Charlie")});
  a.start();
  settle();
  auto& pointer = a.model->feature<PointerFeature>();
  const DesktopShortcut chord{.key = 40, .flags = DesktopShortcut::kControl | DesktopShortcut::kOption, .label = "K"};
  pointer.setDesktopShortcut(chord, b.id());
  settle();
  EXPECT_EQ(a.model->preferences().preferences(b.id()).desktopShortcut, chord);
  EXPECT_EQ(a.platform.hotKeys().registered().size(), 1u);

  // Another computer's chord: refused with the text, nothing saved.
  pointer.setDesktopShortcut(chord, c.id());
  settle();
  EXPECT_EQ(a.state().pointer.desktopShortcutErrors.at(c.id()), DesktopShortcutError::unavailable);
  EXPECT_FALSE(a.model->preferences().preferences(c.id()).desktopShortcut);
  const DesktopShortcut other{.key = 38, .flags = DesktopShortcut::kCommand, .label = "J"};
  pointer.setDesktopShortcut(other, c.id());
  settle();
  EXPECT_FALSE(a.state().pointer.desktopShortcutErrors.contains(c.id())) << "a good chord clears the text";
  EXPECT_EQ(a.platform.hotKeys().registered().size(), 2u);

  // A failed save keeps the saved shortcuts registered as they were.
  const auto held = a.stateFolder() / "held-preferences";
  std::filesystem::rename(a.stateFolder() / kPreferencesFile, held);
  std::filesystem::create_directories(a.stateFolder() / kPreferencesFile / "held");
  pointer.setDesktopShortcut(std::nullopt, b.id());
  settle();
  EXPECT_EQ(a.state().error, alert(SettingsAlert::notSaved));
  EXPECT_EQ(a.model->preferences().preferences(b.id()).desktopShortcut, chord);
  EXPECT_EQ(a.platform.hotKeys().registered().size(), 2u);
  std::filesystem::remove_all(a.stateFolder() / kPreferencesFile);
  std::filesystem::rename(held, a.stateFolder() / kPreferencesFile);
  pointer.setDesktopShortcut(std::nullopt, b.id());
  settle();
  EXPECT_FALSE(a.model->preferences().preferences(b.id()).desktopShortcut);
  EXPECT_EQ(a.platform.hotKeys().registered().size(), 1u) << "cleared: its chord is given back";
}

// --- crossing ---

class WorkspaceCrossingTest : public CrossingWorkspaceTest {};

TEST_F(WorkspaceCrossingTest, ThePointerEntersAReadyPeerAndTheEmergencyChordPausesSharing) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectReady(a, b));
  pushIntoB(a, b);
  EXPECT_EQ(a.state().pointer.status, pointerStatus(PointerStatus::crossingActive, {a.model->displayName(b.id())}));
  EXPECT_TRUE(a.state().workspace.pointerRuntimeEnabled);

  platform::NativeEvent chord(platform::NativeEvent::kKeyDown);
  chord.setIntegerValue(platform::NativeEventField::keyboardKeycode, platform::VirtualKey::kEscape);
  chord.flags = platform::ModifierFlag::kControl | platform::ModifierFlag::kOption |
                platform::ModifierFlag::kCommand;
  a.platform.inputTap().deliver(chord);
  play({&a, &b}, 0.2);
  EXPECT_FALSE(a.state().workspace.pointerRuntimeEnabled) << "the chord pauses pointer sharing";
  EXPECT_EQ(a.state().pointer.status, pointerStatus(WorkspacePointerStatus::paused));
  EXPECT_EQ(a.platform.cursorPresentation().outstandingHides(), 0) << "the cursor is shown again";
  EXPECT_TRUE(a.platform.cursorPresentation().attached());
}

TEST_F(WorkspaceCrossingTest, BHidesItsCursorAfterThePointerLeftUntilSomeoneWorksAtB) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectReady(a, b));
  pushIntoB(a, b);
  ASSERT_TRUE(controlling(a)) << ::testing::PrintToString(a.state().pointer.status);
  EXPECT_EQ(b.platform.cursorPresentation().outstandingHides(), 0) << "b's cursor shows while a's pointer is on b";

  // The pointer crosses back over b's left edge: b hides its cursor and
  // clears its focus, as a's default departure preferences ask.
  pushBackToA(a, b);
  ASSERT_FALSE(controlling(a)) << "the pointer never came back to a";
  play({&a, &b}, 0.5);
  EXPECT_EQ(b.platform.cursorPresentation().outstandingHides(), 1) << "b's cursor is hidden after the departure";
  EXPECT_EQ(b.platform.localActivity().liveWatchCount(), 1);

  // Somebody moves b's own mouse: the cursor shows again and nothing is
  // watched any more.
  b.platform.localActivity().act();
  play({&a, &b}, 0.1);
  EXPECT_EQ(b.platform.cursorPresentation().outstandingHides(), 0);
  EXPECT_EQ(b.platform.localActivity().liveWatchCount(), 0);
}

TEST_F(WorkspaceCrossingTest, PausingAndResumingAsksForAFreshRoute) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectReady(a, b));
  // A pause ends the route; resuming asks for a new one.
  a.model->stopInput();
  play({&a, &b}, 1.0);
  EXPECT_FALSE(a.state().pointer.inputReady.contains(b.id()));
  a.model->resumeInput();
  play({&a, &b}, 1.0);
  EXPECT_TRUE(a.state().pointer.inputReady.contains(b.id())) << "a new route is granted and confirmed";
}

TEST_F(WorkspaceCrossingTest, AClosedConnectionEndsControlOfThePeer) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  ASSERT_NO_FATAL_FAILURE(connectReady(a, b));
  pushIntoB(a, b);
  ASSERT_TRUE(controlling(a)) << ::testing::PrintToString(a.state().pointer.status);
  b.model->setListening(false);
  play({&a, &b}, 0.5);
  EXPECT_FALSE(a.state().workspace.connected.contains(b.id()));
  EXPECT_FALSE(controlling(a)) << ::testing::PrintToString(a.state().pointer.status);
  EXPECT_EQ(a.platform.cursorPresentation().outstandingHides(), 0) << "the cursor is shown again";
}

TEST_F(WorkspaceCrossingTest, ALayoutChangeTheSystemDoesNotAnnounceReachesTheControlledPeerWhileControlling) {
  auto& a = addDevice(1);
  auto& b = addDevice(2);
  for (auto* device : {&a, &b}) {
    device->platform.inputSources().setSources({{"xkb:us", "en", true, true}, {"xkb:de", "de", true, true}});
    device->platform.inputSources().setCurrent("xkb:us");
  }
  // a's desktop never announces a switch: only looking again finds it.
  a.platform.inputSources().failWatches(platform::PlatformError::unavailable("no notifications"));
  ASSERT_NO_FATAL_FAILURE(connectReady(a, b));
  pushIntoB(a, b);
  ASSERT_TRUE(controlling(a)) << ::testing::PrintToString(a.state().pointer.status);
  play({&a, &b}, 0.2);

  a.platform.inputSources().setCurrent("xkb:de");
  play({&a, &b}, 0.2);
  EXPECT_EQ(b.platform.inputSources().currentID(), "xkb:de") << "a looks again while it controls b";
}

}  // namespace
}  // namespace quandrel::testing
