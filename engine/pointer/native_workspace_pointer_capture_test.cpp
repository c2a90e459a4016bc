// The capture on a played input tap and virtual time: crossings, the entry
// handshake, forwarding, returns, the emergency chord and key repeat.

#include "engine/pointer/native_workspace_pointer_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/pointer/pointer_test_support.h"
#include "platform/fake/fake_cursor_presentation.h"
#include "platform/fake/fake_input_tap.h"

namespace quandrel {
namespace {

using platform::FakeCursorPresentation;
using platform::FakeInputTap;
using platform::NativeEvent;
using platform::NativeEventField;
using platform::VirtualKey;
using Verdict = platform::InputTap::Verdict;
using Mode = platform::InputTap::Mode;

constexpr DisplayPacket kMainDisplay{0, 0, 1440, 900};
constexpr std::uint64_t kEmergencyFlags = 0x1C0000;

WorkspacePointerTarget target(std::uint8_t id, DevicePlacement placement,
                              DisplayPacket display = DisplayPacket{0, 0, 1920, 1080}) {
  Uuid::Raw peer{};
  peer[15] = id;
  Uuid::Raw lease{};
  lease[0] = id;
  return WorkspacePointerTarget{Uuid(peer), Uuid(lease), placement, display, RemoteScreenScaling::fit, true};
}

using testing::mouseMove;

NativeEvent keyEvent(std::uint32_t type, std::uint16_t code, std::uint64_t flags = 0) {
  NativeEvent event(type);
  event.setIntegerValue(NativeEventField::keyboardKeycode, code);
  event.flags = flags;
  return event;
}

NativeEvent leftDown(double x, double y) {
  NativeEvent event(NativeEvent::kLeftMouseDown);
  event.location = {x, y};
  return event;
}

// What the capture reported, as text, in order.
struct Reports {
  std::vector<std::string> lines;
  std::vector<std::pair<Uuid, InputPacket>> packets;
  std::vector<std::pair<Uuid, InputPacket>> entries;
  std::vector<Uuid> tokens;

  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

class CaptureTest : public ::testing::Test {
protected:
  ManualScheduler& scheduler() { return tap->scheduler(); }

  // A started capture over `targets` on one local display.
  void startCapture(std::vector<WorkspacePointerTarget> targets = {target(1, DevicePlacement::right)},
                    NativeWorkspacePointerCapture::Environment environment = {},
                    std::vector<LocalWorkspaceDisplay> displays = {}) {
    capture = makeCapture(std::move(targets), std::move(environment), std::move(displays));
    ASSERT_NE(capture, nullptr);
    capture->start([this](bool started) { reports.lines.push_back(started ? "started" : "refused"); });
    scheduler().runDue();
    ASSERT_EQ(reports.take(), std::vector<std::string>{"started"});
  }

  std::shared_ptr<NativeWorkspacePointerCapture> makeCapture(std::vector<WorkspacePointerTarget> targets,
                                                             NativeWorkspacePointerCapture::Environment environment,
                                                             std::vector<LocalWorkspaceDisplay> displays) {
    CursorOwnership::Operations operations;
    operations.hide = [this] { return cursor->hide(); };
    operations.show = [this] { cursor->show(); };
    operations.associate = [this](bool attached) { return cursor->associate(attached); };
    operations.warp = [this](platform::NativePoint point) { return cursor->warp(point); };
    operations.placeLocal = [this](platform::NativePoint point) { return cursor->placeLocal(point); };
    auto made = NativeWorkspacePointerCapture::make(kMainDisplay, targets, displays, {}, tap,
                                                    std::make_unique<CursorOwnership>(operations),
                                                    std::move(environment));
    if (!made) return nullptr;
    WorkspacePointerCapture::Callbacks callbacks;
    callbacks.onPacket = [this](const Uuid& peer, const InputPacket& packet) {
      reports.packets.emplace_back(peer, packet);
      reports.lines.push_back("packet:" + std::to_string(packet.type));
    };
    callbacks.onEntryPacket = [this](const Uuid& peer, const Uuid& token, const InputPacket& packet) {
      reports.entries.emplace_back(peer, packet);
      reports.tokens.push_back(token);
      reports.lines.push_back("entry");
    };
    callbacks.onActivated = [this](const Uuid&) { reports.lines.push_back("activated"); };
    callbacks.onReturned = [this](const Uuid&) { reports.lines.push_back("returned"); };
    callbacks.onEmergencyStop = [this] { reports.lines.push_back("emergency"); };
    callbacks.onEntryTimedOut = [this](const Uuid&, const Uuid& lease) {
      reports.lines.push_back(lease == peerA.lease ? "timedOut:A" : "timedOut:other");
    };
    callbacks.onStopped = [this] { reports.lines.push_back("stopped"); };
    made->connect(std::move(callbacks));
    return made;
  }

  Verdict deliver(const NativeEvent& event) { return tap->deliver(event).value_or(Verdict::pass); }

  // Pushes the local pointer over the right edge of the main display.
  Verdict crossRight() { return deliver(mouseMove(1439, 450, 3, 0)); }

  // Crosses into peer A and has the entry acknowledged.
  void enterPeer() {
    ASSERT_EQ(crossRight(), Verdict::swallow);
    capture->confirmEntry(peerA.peer, reports.tokens.back());
    scheduler().runDue();
    reports.take();
  }

  const WorkspacePointerTarget peerA = target(1, DevicePlacement::right);
  std::shared_ptr<FakeInputTap> tap = std::make_shared<FakeInputTap>();
  std::shared_ptr<FakeCursorPresentation> cursor = std::make_shared<FakeCursorPresentation>();
  Reports reports;
  std::shared_ptr<NativeWorkspacePointerCapture> capture;
};


// --- Configuration -------------------------------------------------------

TEST(NativeWorkspacePointerCaptureLayout, RefusesConfigurationsThatCannotFormAGrid) {
  const auto a = target(1, DevicePlacement::right);
  auto changedA = a;
  changedA.lease = Uuid::random();
  auto wide = target(2, DevicePlacement::left, DisplayPacket{0, 0, 131073, 900});
  auto flat = target(2, DevicePlacement::left, DisplayPacket{0, 0, 1440, 0});
  auto farAway = target(2, DevicePlacement::left, DisplayPacket{-200000, 0, 1440, 900});
  const LocalWorkspaceDisplay main{"local", "Main", false, kMainDisplay, 0, 0};
  const LocalWorkspaceDisplay second{"local:2", "Second", false, DisplayPacket{1440, 0, 1440, 900}, 1, 0};
  struct Case {
    const char* name;
    DisplayPacket source;
    std::vector<WorkspacePointerTarget> targets;
    std::vector<LocalWorkspaceDisplay> displays;
  };
  const Case cases[] = {
      {"no target", kMainDisplay, {}, {}},
      {"invalid source", DisplayPacket{0, 0, 0, 900}, {a}, {}},
      {"target display too wide", kMainDisplay, {a, wide}, {}},
      {"target display without height", kMainDisplay, {a, flat}, {}},
      {"target display origin out of range", kMainDisplay, {a, farAway}, {}},
      {"peer listed twice, identical", kMainDisplay, {a, a}, {}},
      {"peer listed twice, differing", kMainDisplay, {a, changedA}, {}},
      {"target on a local display's cell", kMainDisplay, {a}, {main, second}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(NativeWorkspacePointerCapture::layout(c.source, c.targets, c.displays, {})) << c.name;
  }
}

TEST(NativeWorkspacePointerCaptureLayout, BuildsTilesForDisplaysTargetsAndFreeOccupiedCells) {
  const auto a = target(1, DevicePlacement::right);
  const auto layout = NativeWorkspacePointerCapture::layout(kMainDisplay, {a}, {},
                                                            {DevicePlacement::right, DevicePlacement::left});
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->localDisplays.size(), 1u);
  EXPECT_EQ(layout->localDisplays[0], (LocalWorkspaceDisplay{"local", "This Computer", false, kMainDisplay, 0, 0}));
  const std::vector<DisplayTile> expected{
      {"local", "local", 0, 0, Size{1440, 900}},
      {a.peer.toString(), a.peer.toString(), 1, 0, Size{1920, 1080}},
      {"occupied:-1:0", "unavailable", -1, 0, Size{1440, 900}},
  };
  EXPECT_EQ(layout->topology.tiles(), expected);
}

TEST(NativeWorkspacePointerCaptureFactory, BuildsCapturesOnTheGivenServicesOnlyForValidConfigurations) {
  auto tap = std::make_shared<FakeInputTap>();
  auto presentation = std::make_shared<FakeCursorPresentation>();
  const auto factory = NativeWorkspacePointerCapture::factory(tap, presentation, {});
  EXPECT_EQ(factory(kMainDisplay, {}, {}, {}), nullptr);
  const auto made = factory(kMainDisplay, {target(1, DevicePlacement::right)}, {}, {});
  ASSERT_NE(made, nullptr);
  bool started = false;
  made->start([&](bool answer) { started = answer; });
  tap->scheduler().runDue();
  EXPECT_TRUE(started);
  EXPECT_EQ(tap->runningCount(), 1);
  made->stop();
  tap->scheduler().runDue();
  EXPECT_EQ(tap->runningCount(), 0);
}

// --- Crossing and the entry handshake ----------------------------------------

TEST_F(CaptureTest, PushingAgainstTheEdgeSendsAnEntryAndTheAcknowledgementActivatesThePeer) {
  startCapture();
  EXPECT_EQ(deliver(mouseMove(1000, 450, 3, 0)), Verdict::pass);
  EXPECT_EQ(crossRight(), Verdict::swallow);
  EXPECT_EQ(reports.take(), std::vector<std::string>{"entry"});
  EXPECT_EQ(tap->mode(), Mode::swallow);
  EXPECT_EQ(cursor->outstandingHides(), 1);
  const InputPacket entryPacket = reports.entries.back().second;
  EXPECT_EQ(entryPacket.type, NativeEvent::kMouseMoved);
  EXPECT_NEAR(entryPacket.x, 4, 1);
  EXPECT_EQ(entryPacket.y, 540);

  capture->confirmEntry(peerA.peer, Uuid::random());  // a stale token changes nothing
  scheduler().runDue();
  EXPECT_TRUE(reports.take().empty());

  scheduler().advance(0.05);
  capture->confirmEntry(peerA.peer, reports.tokens.back());
  scheduler().runDue();
  EXPECT_EQ(reports.take(), (std::vector<std::string>{"activated", "packet:5"}));
  EXPECT_EQ(reports.packets.back().second, entryPacket);
  EXPECT_FALSE(cursor->attached());
  EXPECT_EQ(capture->source(), kMainDisplay);
}

TEST_F(CaptureTest, AnUnacknowledgedEntryIsSentThreeTimesWithOneTokenThenTimesOut) {
  startCapture();
  crossRight();
  scheduler().advance(0.45);
  EXPECT_EQ(reports.take(), (std::vector<std::string>{"entry", "entry", "entry", "timedOut:A"}));
  EXPECT_EQ(reports.tokens[0], reports.tokens[1]);
  EXPECT_EQ(reports.tokens[1], reports.tokens[2]);
  EXPECT_EQ(cursor->outstandingHides(), 0);
  EXPECT_EQ(tap->mode(), Mode::observe);
  EXPECT_EQ(deliver(mouseMove(700, 450, 3, 0)), Verdict::pass);
}

// The tick runs only while it has work: an idle capture leaves its tap
// thread asleep; an entry arms it for its resends and time-out, and it stops
// again once the entry is acknowledged.
TEST_F(CaptureTest, TheTickRunsOnlyWhileAnEntryWaits) {
  startCapture();
  scheduler().advance(1);
  EXPECT_EQ(scheduler().pendingCount(), 0u);
  crossRight();
  EXPECT_EQ(scheduler().pendingCount(), 1u);
  scheduler().advance(0.1);
  EXPECT_EQ(reports.take(), (std::vector<std::string>{"entry", "entry"}));
  capture->confirmEntry(peerA.peer, reports.tokens.back());
  scheduler().advance(0.1);
  EXPECT_EQ(reports.take().front(), "activated");
  EXPECT_EQ(scheduler().pendingCount(), 0u);
}

TEST_F(CaptureTest, AnAcknowledgementCountsOnlyBeforeThreeTenthsOfASecond) {
  // The capture starts at uptime 0 and the entry at 0 (the tap's clock).
  for (const auto& [age, expected] : {std::pair{0.29, "activated"}, std::pair{0.3, "timedOut:A"}}) {
    tap = std::make_shared<FakeInputTap>();
    reports = {};
    startCapture();
    crossRight();
    scheduler().advance(age);  // resends at 0.1 and 0.2; the tick after 0.3 is still to come
    reports.take();
    capture->confirmEntry(peerA.peer, reports.tokens.back());
    scheduler().runDue();
    const auto lines = reports.take();
    ASSERT_FALSE(lines.empty()) << age;
    EXPECT_EQ(lines.front(), expected) << age;
  }
}

TEST_F(CaptureTest, MovingBackOrClickingDuringAPendingEntryCancelsItAndReachesThisMachine) {
  startCapture();
  crossRight();
  EXPECT_EQ(deliver(mouseMove(1440, 450, -2, 0)), Verdict::swallow);  // virtual x 4 -> 2
  EXPECT_EQ(deliver(mouseMove(1438, 450, -2, 0)), Verdict::pass);     // reaches 0: cancelled
  EXPECT_EQ(cursor->outstandingHides(), 0);
  EXPECT_EQ(tap->mode(), Mode::observe);

  scheduler().advance(1);
  crossRight();
  EXPECT_EQ(deliver(leftDown(1439, 450)), Verdict::pass);
  EXPECT_EQ(cursor->outstandingHides(), 0);
  scheduler().advance(1);
  EXPECT_EQ(reports.take(), (std::vector<std::string>{"entry", "entry"}));
}

TEST_F(CaptureTest, NoCrossingWhileDraggingHoldingKeysOrWhenTheEdgeIsOff) {
  auto off = target(1, DevicePlacement::right);
  off.edgeHandoffEnabled = false;
  startCapture({off, target(2, DevicePlacement::left)});
  EXPECT_EQ(crossRight(), Verdict::pass);
  EXPECT_EQ(deliver(leftDown(10, 450)), Verdict::pass);
  tap->setInputState(platform::InputTap::InputState{0, {}, {0}});
  EXPECT_EQ(deliver(mouseMove(0, 450, -3, 0, NativeEvent::kLeftMouseDragged)), Verdict::pass);
  EXPECT_EQ(deliver(mouseMove(0, 450, -3, 0)), Verdict::pass);  // the button is still down
  EXPECT_TRUE(reports.take().empty());
  NativeEvent up(NativeEvent::kLeftMouseUp);
  deliver(up);
  tap->setInputState(platform::InputTap::InputState{});
  auto shifted = mouseMove(0, 450, -3, 0);
  shifted.flags = 0x20000;
  EXPECT_EQ(deliver(shifted), Verdict::pass);
  EXPECT_EQ(deliver(mouseMove(0, 450, -3, 0)), Verdict::swallow);
  EXPECT_EQ(reports.take(), std::vector<std::string>{"entry"});
}

TEST_F(CaptureTest, AFailedCursorTakeDropsTheEntryAndGivesTheRouteUp) {
  startCapture();
  crossRight();
  reports.take();
  cursor->failAssociate(false);
  capture->confirmEntry(peerA.peer, reports.tokens.back());
  scheduler().runDue();
  EXPECT_EQ(reports.take(), std::vector<std::string>{"timedOut:A"});
  EXPECT_EQ(cursor->outstandingHides(), 0);
  EXPECT_TRUE(cursor->attached());
  EXPECT_EQ(deliver(mouseMove(700, 450, 3, 0)), Verdict::pass);
}

TEST_F(CaptureTest, CommandedEntryGoesToTheCentreAndIsRefusedWhileSomethingIsHeld) {
  startCapture();
  std::vector<bool> answers;
  const auto enter = [&] {
    capture->enterDesktop(peerA.peer, Point{700, 450}, [&](bool started) { answers.push_back(started); });
    scheduler().runDue();
  };
  deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kA));
  tap->setInputState(platform::InputTap::InputState{0, {VirtualKey::kA}, {}});
  enter();
  tap->setInputState(platform::InputTap::InputState{});  // released unseen
  enter();
  capture->enterDesktop(Uuid::random(), Point{700, 450}, [&](bool started) { answers.push_back(started); });
  scheduler().runDue();
  EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));
  ASSERT_EQ(reports.entries.size(), 1u);
  EXPECT_EQ(reports.entries[0].second.x, 960);
  EXPECT_EQ(reports.entries[0].second.y, 540);
  EXPECT_EQ(reports.entries[0].second.clickCount, 1);
}

TEST_F(CaptureTest, BetweenTwoLocalDisplaysThePointerStaysHereAndReturnsToTheDisplayItLeft) {
  const LocalWorkspaceDisplay main{"local", "Main", false, kMainDisplay, 0, 0};
  const LocalWorkspaceDisplay second{"local:7", "Second", false, DisplayPacket{1440, 0, 1440, 900}, 1, 0};
  const auto far = target(1, DevicePlacement::farRight);
  startCapture({far}, {}, {main, second});
  EXPECT_EQ(deliver(mouseMove(1439, 450, 3, 0)), Verdict::pass);
  EXPECT_EQ(deliver(mouseMove(2879, 450, 3, 0)), Verdict::swallow);
  capture->confirmEntry(far.peer, reports.tokens.back());
  scheduler().runDue();
  EXPECT_EQ(capture->source(), second.bounds);
  reports.take();

  EXPECT_EQ(deliver(mouseMove(2000, 450, -50, 0)), Verdict::swallow);
  EXPECT_EQ(reports.take(), std::vector<std::string>{"returned"});
  EXPECT_EQ(capture->source(), second.bounds);
  EXPECT_GT(cursor->location().x, 2800);
}

TEST_F(CaptureTest, FromOnePeerToTheNextTheFirstKeepsTheInputUntilTheSecondAcknowledges) {
  const auto far = target(2, DevicePlacement::farRight);
  startCapture({peerA, far});
  enterPeer();
  EXPECT_EQ(deliver(mouseMove(1439, 450, 2000, 0)), Verdict::swallow);
  EXPECT_EQ(reports.take(), std::vector<std::string>{"entry"});
  EXPECT_EQ(reports.entries.back().first, far.peer);
  EXPECT_EQ(deliver(mouseMove(1439, 450, -3, 0)), Verdict::swallow);  // back over the entry edge: cancelled
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kA)), Verdict::swallow);
  EXPECT_EQ(reports.take(), std::vector<std::string>{"packet:10"});
  EXPECT_EQ(reports.packets.back().first, peerA.peer);
  deliver(keyEvent(NativeEvent::kKeyUp, VirtualKey::kA));

  deliver(mouseMove(1439, 450, 10, 0));
  reports.take();
  capture->confirmEntry(far.peer, reports.tokens.back());
  scheduler().runDue();
  EXPECT_EQ(reports.take(), (std::vector<std::string>{"activated", "packet:5"}));
  EXPECT_EQ(reports.packets.back().first, far.peer);
}

// --- Forwarding and returns ------------------------------------------------------

TEST_F(CaptureTest, InputOnThePeerIsForwardedWithItsPositionOnThePeerAndSwallowed) {
  startCapture();
  enterPeer();
  EXPECT_EQ(deliver(mouseMove(1439, 450, 10, 5)), Verdict::swallow);
  ASSERT_EQ(reports.packets.size(), 2u);
  const InputPacket motion = reports.packets.back().second;
  EXPECT_NEAR(motion.x, 14, 1);
  EXPECT_EQ(motion.y, 545);
  EXPECT_EQ(motion.pointerDeltaX, 10);
  EXPECT_EQ(motion.pointerDeltaY, 5);
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kA)), Verdict::swallow);
  EXPECT_EQ(reports.packets.back().second.type, NativeEvent::kKeyDown);
  EXPECT_FALSE(reports.packets.back().second.pointerDeltaX);
  EXPECT_EQ(deliver(mouseMove(1439, 450, 5000, 0)), Verdict::swallow);
  EXPECT_EQ(reports.packets.back().second.x, 1919);  // kept on the peer's display
}

TEST_F(CaptureTest, MovingBackOverTheFacingEdgeReturnsAndHoldsOffTheNextCrossing) {
  startCapture();
  enterPeer();
  EXPECT_EQ(deliver(mouseMove(1439, 450, -100, 0)), Verdict::swallow);
  EXPECT_EQ(reports.take(), std::vector<std::string>{"returned"});
  EXPECT_EQ(tap->mode(), Mode::observe);
  EXPECT_TRUE(cursor->attached());
  EXPECT_EQ(cursor->outstandingHides(), 0);
  EXPECT_NEAR(cursor->location().x, 1440 - 96, 1);

  scheduler().advance(0.09);
  EXPECT_EQ(crossRight(), Verdict::pass);
  scheduler().advance(0.02);
  EXPECT_EQ(crossRight(), Verdict::swallow);
}

TEST_F(CaptureTest, AKeyHeldOnThePeerKeepsThePointerThereClampedToItsEdge) {
  startCapture();
  enterPeer();
  deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kA));
  EXPECT_EQ(deliver(mouseMove(1439, 450, -100, 0)), Verdict::swallow);
  EXPECT_EQ(reports.packets.back().second.x, 0);
  deliver(keyEvent(NativeEvent::kKeyUp, VirtualKey::kA));
  reports.take();
  deliver(mouseMove(1439, 450, -1, 0));
  EXPECT_EQ(reports.take(), std::vector<std::string>{"returned"});
}

TEST_F(CaptureTest, EveryReturnForgetsWhatWasHeldOnThePeer) {
  startCapture();
  enterPeer();
  const auto holdEverything = [&] {
    deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kA));
    NativeEvent down(NativeEvent::kOtherMouseDown);
    down.setIntegerValue(NativeEventField::mouseButtonNumber, 4);
    deliver(down);
    deliver(keyEvent(NativeEvent::kFlagsChanged, VirtualKey::kShift, 0x20000));
  };
  holdEverything();
  reports.take();
  // A changed route brings the pointer back while keys are still held there.
  auto renewed = peerA;
  renewed.lease = Uuid::random();
  capture->update({renewed}, std::nullopt, std::nullopt, std::nullopt);
  scheduler().runDue();
  EXPECT_EQ(reports.take(), std::vector<std::string>{"returned"});

  // Nothing held on the peer is left to refuse a commanded entry or to keep
  // the pointer from coming back over the edge.
  bool started = false;
  capture->enterDesktop(peerA.peer, Point{700, 450}, [&](bool answer) { started = answer; });
  scheduler().runDue();
  EXPECT_TRUE(started);
  capture->confirmEntry(peerA.peer, reports.tokens.back());
  scheduler().runDue();
  reports.take();
  deliver(mouseMove(700, 450, -2000, 0));
  EXPECT_EQ(reports.take(), std::vector<std::string>{"returned"});
}

TEST_F(CaptureTest, CancelHandoffWithoutATapThreadAnswersAtOnceAndQueuedOnesRunInOrder) {
  auto idle = makeCapture({peerA}, {}, {});
  bool ran = false;
  idle->cancelHandoff(std::nullopt, [&] { ran = true; });
  EXPECT_TRUE(ran);

  startCapture();
  enterPeer();
  std::vector<int> order;
  capture->cancelHandoff(Point{5000, 5000}, [&] { order.push_back(1); });
  capture->cancelHandoff(std::nullopt, [&] { order.push_back(2); });
  scheduler().runDue();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(reports.take(), std::vector<std::string>{"returned"});
  EXPECT_LT(cursor->location().x, 1440);  // a point on no display is ignored
}

TEST_F(CaptureTest, PointerInjectedByAPeerTakesThePointerBackAndEndsTheRoute) {
  startCapture();
  auto injected = mouseMove(300, 200, 1, 0);
  injected.setIntegerValue(NativeEventField::sourceUserData, NativeEvent::kInjectedTag);
  EXPECT_EQ(deliver(injected), Verdict::pass);
  EXPECT_TRUE(reports.take().empty());

  enterPeer();
  EXPECT_EQ(deliver(injected), Verdict::pass);
  EXPECT_EQ(reports.take(), (std::vector<std::string>{"returned", "timedOut:A"}));
  EXPECT_EQ(cursor->location(), (platform::NativePoint{300, 200}));
  EXPECT_EQ(crossRight(), Verdict::pass);  // held off for 0.1 s
}

// The tap is told whether events must carry the pointer's true position:
// only while a peer has the pointer and its cursor is not shown here do
// they not (motion counts by its deltas then). And whether injected motion
// matters: only while the pointer is on a peer or on its way there, so a
// machine whose pointer a peer drives reads nothing for each injected move.
// Each row runs from the pointer on peer A with the cursor hidden.
TEST_F(CaptureTest, PositionsAreWantedExceptWhileAPeerHasThePointerWithItsCursorHidden) {
  struct Case {
    const char* name;
    std::function<void()> act;
    bool wanted;
    bool injectedWanted;
  };
  auto injected = mouseMove(300, 200, 1, 0);
  injected.setIntegerValue(NativeEventField::sourceUserData, NativeEvent::kInjectedTag);
  const std::vector<Case> cases = {
      {"motion on the peer", [this] { deliver(mouseMove(1439, 450, 10, 5)); }, false, true},
      {"a key on the peer", [this] { deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kA)); }, false, true},
      {"the peer's cursor shown here", [this] { capture->setSystemCursorPresentation(peerA.peer, true); }, true, true},
      {"the peer's cursor shown, then hidden again",
       [this] {
         capture->setSystemCursorPresentation(peerA.peer, true);
         scheduler().runDue();
         capture->setSystemCursorPresentation(peerA.peer, false);
       },
       false, true},
      {"moving back over the facing edge", [this] { deliver(mouseMove(1439, 450, -100, 0)); }, true, false},
      {"the handoff cancelled",
       [this] {
         capture->cancelHandoff(Point{300, 200}, nullptr);
       },
       true, false},
      {"pointer injected by a peer", [this, injected] { deliver(injected); }, true, false},
  };
  startCapture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tap->positionsWanted(), true);  // on this machine
    EXPECT_EQ(tap->injectedMotionWanted(), false);
    crossRight();
    scheduler().runDue();
    EXPECT_EQ(tap->positionsWanted(), true);  // the entry still waits
    EXPECT_EQ(tap->injectedMotionWanted(), true);
    capture->confirmEntry(peerA.peer, reports.tokens.back());
    scheduler().runDue();
    EXPECT_EQ(tap->positionsWanted(), false);
    EXPECT_EQ(tap->injectedMotionWanted(), true);
    c.act();
    scheduler().runDue();
    EXPECT_EQ(tap->positionsWanted(), c.wanted);
    EXPECT_EQ(tap->injectedMotionWanted(), c.injectedWanted);
    // Back on this machine for the next row, past the hold-off.
    capture->cancelHandoff(Point{700, 450}, nullptr);
    scheduler().advance(1);
    reports.take();
  }
}

TEST_F(CaptureTest, AnUpdateRescalesThePointerOnAResizedPeerAndReturnsWhenTheRouteChanges) {
  startCapture();
  enterPeer();
  auto bigger = peerA;
  bigger.display = DisplayPacket{0, 0, 3840, 2160};
  capture->update({bigger}, std::nullopt, std::nullopt, std::nullopt);
  scheduler().runDue();
  deliver(mouseMove(1439, 450, 0, 1));
  EXPECT_NEAR(reports.packets.back().second.x, 8, 2);
  EXPECT_EQ(reports.packets.back().second.y, 1081);
  EXPECT_TRUE(reports.take().back() != "returned");

  auto renewed = bigger;
  renewed.lease = Uuid::random();
  capture->update({renewed}, std::nullopt, std::nullopt, std::nullopt);
  scheduler().runDue();
  EXPECT_EQ(reports.take(), std::vector<std::string>{"returned"});
  EXPECT_EQ(tap->mode(), Mode::observe);

  const std::size_t sent = reports.packets.size();
  auto broken = renewed;
  broken.display.width = std::nan("");
  capture->update({broken}, std::nullopt, std::nullopt, std::nullopt);  // invalid geometry stops the capture
  scheduler().runDue();
  EXPECT_EQ(reports.take(), std::vector<std::string>{"stopped"});
  EXPECT_EQ(deliver(mouseMove(1439, 450, 3, 0)), Verdict::pass);
  EXPECT_EQ(reports.packets.size(), sent);
}

TEST_F(CaptureTest, WithTheMirroredCursorShownMotionFollowsItAndStillReachesThisMachine) {
  startCapture();
  enterPeer();
  // The peer's 1920 x 1080 screen is shown at 0.75 inside the 1440 x 900
  // source: 1440 x 810 from y 45.
  capture->setSystemCursorPresentation(peerA.peer, true);
  scheduler().runDue();
  EXPECT_TRUE(cursor->attached());
  EXPECT_NEAR(cursor->location().x, 3, 0.5);
  EXPECT_NEAR(cursor->location().y, 450, 0.5);

  EXPECT_EQ(deliver(mouseMove(720, 450, 10, 0)), Verdict::pass);
  const InputPacket motion = reports.packets.back().second;
  EXPECT_EQ(motion.x, 960);
  EXPECT_EQ(motion.y, 540);  // no vertical motion: y stays
  EXPECT_NEAR(*motion.pointerDeltaX, 10 / 0.75, 1e-9);
  EXPECT_EQ(deliver(leftDown(720, 450)), Verdict::swallow);

  capture->setSystemCursorPresentation(peerA.peer, false);
  scheduler().runDue();
  EXPECT_FALSE(cursor->attached());
  EXPECT_EQ(deliver(mouseMove(720, 450, 10, 0)), Verdict::swallow);
  EXPECT_EQ(reports.packets.back().second.x, 970);
}

// --- Emergency chord, chords kept local, stopping --------------------------------

TEST_F(CaptureTest, TheEmergencyChordStopsTheCaptureWhereverThePointerIs) {
  struct Case {
    const char* name;
    bool onPeer;
    std::uint64_t flags;
    bool stops;
  };
  const Case cases[] = {
      {"local", false, kEmergencyFlags, true},
      {"on the peer", true, kEmergencyFlags, true},
      {"with shift as well", true, kEmergencyFlags | 0x20000, true},
      {"without command", false, 0xC0000, false},
  };
  for (const auto& c : cases) {
    tap = std::make_shared<FakeInputTap>();
    reports = {};
    startCapture();
    if (c.onPeer) enterPeer();
    const Verdict verdict = deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kEscape, c.flags));
    scheduler().runDue();
    const auto lines = reports.take();
    if (c.stops) {
      EXPECT_EQ(verdict, Verdict::swallow) << c.name;
      std::vector<std::string> expected{"emergency"};
      if (c.onPeer) expected.push_back("returned");
      expected.push_back("stopped");
      EXPECT_EQ(lines, expected) << c.name;
      EXPECT_TRUE(cursor->attached()) << c.name;
      EXPECT_EQ(cursor->outstandingHides(), 0) << c.name;
    } else {
      EXPECT_EQ(verdict, Verdict::pass) << c.name;
      EXPECT_TRUE(lines.empty()) << c.name;
    }
  }
}

TEST_F(CaptureTest, EscapeEndsAShownRemoteScreenAndNeverReachesThePeer) {
  struct Case {
    const char* name;
    bool onPeer;
    bool screenShown;
    std::uint64_t flags;
    bool taken;
  };
  const Case cases[] = {
      {"screen shown", true, true, 0, true},
      {"screen shown, shift held", true, true, 0x20000, true},
      {"controlling without the screen", true, false, 0, false},
      {"pointer here", false, true, 0, false},
  };
  for (const auto& c : cases) {
    tap = std::make_shared<FakeInputTap>();
    reports = {};
    int asked = 0;
    NativeWorkspacePointerCapture::Environment environment;
    environment.viewEscape = [&] {
      ++asked;
      return c.screenShown;
    };
    startCapture({peerA}, environment);
    if (c.onPeer) enterPeer();
    const std::size_t before = reports.packets.size();
    const Verdict down = deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kEscape, c.flags));
    const Verdict up = deliver(keyEvent(NativeEvent::kKeyUp, VirtualKey::kEscape, c.flags));
    scheduler().runDue();
    EXPECT_EQ(asked, c.onPeer ? 1 : 0) << c.name;
    if (c.taken) {
      EXPECT_EQ(down, Verdict::swallow) << c.name;
      EXPECT_EQ(up, Verdict::swallow) << c.name;
      EXPECT_EQ(reports.packets.size(), before) << c.name << ": neither key went to the peer";
    } else if (c.onPeer) {
      EXPECT_EQ(reports.packets.size(), before + 2) << c.name << ": both keys went to the peer";
    } else {
      EXPECT_EQ(down, Verdict::pass) << c.name;
      EXPECT_EQ(reports.packets.size(), before) << c.name;
    }
  }
  // The key-up of a taken Escape that comes after the pointer returned stays here.
  tap = std::make_shared<FakeInputTap>();
  reports = {};
  NativeWorkspacePointerCapture::Environment environment;
  environment.viewEscape = [] { return true; };
  startCapture({peerA}, environment);
  enterPeer();
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kEscape, 0)), Verdict::swallow);
  capture->cancelHandoff(std::nullopt, [] {});
  scheduler().runDue();
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyUp, VirtualKey::kEscape, 0)), Verdict::pass);
  EXPECT_TRUE(reports.packets.empty() || reports.packets.back().second.type != NativeEvent::kKeyUp);
}

TEST_F(CaptureTest, ChordsOfThisMachineStayHereWhileAPeerHasThePointer) {
  const InputSourceShortcuts::Chord language{VirtualKey::kSpace, 0x40000};
  const InputSourceShortcuts::Chord desktop{VirtualKey::k1, 0x40000};
  NativeWorkspacePointerCapture::Environment environment;
  environment.inputSourceChords = [&] { return std::vector{language}; };
  environment.desktopShortcutChords = [&] { return std::vector{desktop}; };
  startCapture({peerA}, environment);
  enterPeer();
  const auto forwarded = [&] { return reports.packets.size(); };

  capture->setLayoutSyncPeers({});
  std::size_t before = forwarded();
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kSpace, 0x40000)), Verdict::swallow);
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyUp, VirtualKey::kSpace, 0x40000)), Verdict::swallow);
  EXPECT_EQ(forwarded(), before + 2);  // layout sync off: the peer gets the chord

  capture->setLayoutSyncPeers({peerA.peer});
  before = forwarded();
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kSpace, 0x40000)), Verdict::pass);
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyUp, VirtualKey::kSpace, 0x40000)), Verdict::pass);
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::k1, 0x40000)), Verdict::pass);
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyUp, VirtualKey::k1, 0x40000)), Verdict::pass);
  EXPECT_EQ(forwarded(), before);
  // Releasing the chord's modifier goes to both machines.
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kFlagsChanged, VirtualKey::kControl, 0)), Verdict::pass);
  EXPECT_EQ(forwarded(), before + 1);
}

// The desktop shortcut's own key releases arrive while the entry it started
// waits for the peer: letting go of its modifiers keeps the entry, any
// other key still cancels it.
TEST_F(CaptureTest, ReleasingTheDesktopShortcutKeepsTheEntryItStarted) {
  const InputSourceShortcuts::Chord desktop{VirtualKey::k1, 0x40000};
  NativeWorkspacePointerCapture::Environment environment;
  environment.desktopShortcutChords = [&] { return std::vector{desktop}; };
  startCapture({peerA}, environment);
  const auto jump = [&] {
    EXPECT_EQ(deliver(keyEvent(NativeEvent::kFlagsChanged, VirtualKey::kControl, 0x40000)), Verdict::pass);
    EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::k1, 0x40000)), Verdict::pass);
    bool started = false;
    capture->enterDesktop(peerA.peer, Point{700, 450}, [&](bool answer) { started = answer; });
    scheduler().runDue();
    EXPECT_TRUE(started);
    EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyUp, VirtualKey::k1, 0x40000)), Verdict::pass);
  };

  jump();
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kFlagsChanged, VirtualKey::kControl, 0)), Verdict::pass);
  capture->confirmEntry(peerA.peer, reports.tokens.back());
  scheduler().runDue();
  EXPECT_EQ(reports.take(), (std::vector<std::string>{"entry", "activated", "packet:5"}));
  capture->cancelHandoff(std::nullopt, nullptr);
  scheduler().runDue();
  reports.take();

  jump();
  deliver(keyEvent(NativeEvent::kFlagsChanged, VirtualKey::kControl, 0));
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kA)), Verdict::pass);
  capture->confirmEntry(peerA.peer, reports.tokens.back());
  scheduler().runDue();
  EXPECT_EQ(reports.take(), std::vector<std::string>{"entry"}) << "another key cancels the entry";
}

// While a peer has the pointer the capture holds the keyboard, so a desktop
// shortcut's hot key cannot fire: the capture tells of the chord itself,
// and of its release even once the pointer is back.
TEST_F(CaptureTest, ADesktopChordPressedWhileAPeerHasThePointerIsReported) {
  const InputSourceShortcuts::Chord desktop{VirtualKey::k1, 0x40000};
  std::vector<std::pair<std::uint16_t, bool>> held;
  NativeWorkspacePointerCapture::Environment environment;
  environment.desktopShortcutChords = [&] { return std::vector{desktop}; };
  environment.desktopShortcutHeld = [&](const InputSourceShortcuts::Chord& chord, bool pressed) {
    EXPECT_EQ(chord, desktop);
    held.emplace_back(chord.key, pressed);
  };
  startCapture({peerA}, environment);
  deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::k1, 0x40000));
  deliver(keyEvent(NativeEvent::kKeyUp, VirtualKey::k1, 0x40000));
  EXPECT_TRUE(held.empty()) << "on this machine the hot key sees it";

  enterPeer();
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::k1, 0x40000)), Verdict::pass);
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::k1, 0x40000)), Verdict::pass);  // a repeat
  capture->cancelHandoff(std::nullopt, nullptr);
  scheduler().runDue();
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyUp, VirtualKey::k1, 0x40000)), Verdict::pass);
  EXPECT_EQ(held, (std::vector<std::pair<std::uint16_t, bool>>{{VirtualKey::k1, true}, {VirtualKey::k1, false}}));
}

TEST_F(CaptureTest, ALostTapGivesThePointerBackAndReportsTheStop) {
  startCapture();
  enterPeer();
  tap->loseLoops();
  scheduler().runDue();
  EXPECT_EQ(reports.take(), (std::vector<std::string>{"returned", "stopped"}));
  EXPECT_TRUE(cursor->attached());
  EXPECT_EQ(cursor->outstandingHides(), 0);
  bool started = true;
  capture->enterDesktop(peerA.peer, Point{700, 450}, [&](bool answer) { started = answer; });
  EXPECT_FALSE(started);
}

TEST_F(CaptureTest, SecureInputRefusesTheStartAndLaterStopsTheCaptureAtTheNextTick) {
  bool secure = true;
  NativeWorkspacePointerCapture::Environment environment;
  environment.secureInputEnabled = [&] { return secure; };
  capture = makeCapture({peerA}, environment, {});
  std::vector<bool> answers;
  capture->start([&](bool started) { answers.push_back(started); });
  EXPECT_EQ(answers, std::vector<bool>{false});

  secure = false;
  startCapture({peerA}, environment);
  enterPeer();
  secure = true;
  scheduler().advance(0.1);
  EXPECT_EQ(reports.take(), (std::vector<std::string>{"returned", "stopped"}));
  EXPECT_EQ(deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kA)), Verdict::pass);
  EXPECT_TRUE(reports.take().empty());
}

TEST_F(CaptureTest, StopBeforeTheTapRanRefusesTheStartButStillRestoresAndReportsTheStop) {
  capture = makeCapture({peerA}, {}, {});
  std::vector<bool> answers;
  capture->start([&](bool started) { answers.push_back(started); });
  capture->start([&](bool started) { answers.push_back(started); });
  capture->stop();
  scheduler().runDue();
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
  EXPECT_EQ(reports.take(), std::vector<std::string>{"stopped"});
  EXPECT_EQ(tap->runningCount(), 0);
}

// --- Key repeat ------------------------------------------------------------------

TEST_F(CaptureTest, AKeyHeldOnThePeerRepeatsFromHereOnlyWhileItsRouteIsUnchanged) {
  NativeWorkspacePointerCapture::Environment environment;
  environment.keyRepeat = SourceKeyRepeat::fromTicks(30, 6);  // 0.5 s, then every 0.1 s
  startCapture({peerA}, environment);
  enterPeer();
  deliver(keyEvent(NativeEvent::kKeyDown, VirtualKey::kA));
  auto systemRepeat = keyEvent(NativeEvent::kKeyDown, VirtualKey::kA);
  systemRepeat.setIntegerValue(NativeEventField::keyboardAutorepeat, 1);
  EXPECT_EQ(deliver(systemRepeat), Verdict::swallow);
  EXPECT_EQ(reports.take(), std::vector<std::string>{"packet:10"});  // the system's repeat is not sent

  scheduler().advance(0.45);
  EXPECT_TRUE(reports.take().empty());
  scheduler().advance(0.26);  // 0.5, 0.6, 0.7
  EXPECT_EQ(reports.take(), (std::vector<std::string>{"packet:10", "packet:10", "packet:10"}));
  EXPECT_TRUE(reports.packets.back().second.repeatKey);

  auto renewed = peerA;
  renewed.lease = Uuid::random();
  auto sameRoute = peerA;
  capture->update({sameRoute, target(2, DevicePlacement::left)}, std::nullopt, std::nullopt, std::nullopt);
  scheduler().advance(0.1);
  EXPECT_EQ(reports.take(), std::vector<std::string>{"packet:10"});
  capture->update({renewed}, std::nullopt, std::nullopt, std::nullopt);
  scheduler().advance(1);
  EXPECT_EQ(reports.take(), std::vector<std::string>{"returned"});
}

}  // namespace
}  // namespace quandrel
