#include <gtest/gtest.h>

#include <algorithm>

#include "engine/input/native_input_receiver.h"
#include "engine/remoteapps/remote_application_test_fixture.h"
#include "platform/fake/fake_cursor_control.h"
#include "platform/fake/fake_event_poster.h"
#include "platform/fake/fake_permission_probe.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel {
namespace {

using testing_apps::kEditor;
using testing_apps::kEditorProcess;

// A capture source that never sends a frame.
class SilentWindowSource final : public WindowFrameSource {
public:
  void start(RemoteViewQuality, Gate, FrameHandler, StopHandler) override {}
  void stop() override {}
  void requestKeyFrame() override {}
  void disableHEVC() override {}
  void fallBackToJPEG() override {}
  void resizeWindow(const DisplayPacket&) override {}
};

InputPacket packetOf(std::uint32_t type, double x = 0.5, double y = 0.5, std::uint16_t key = 0) {
  InputPacket packet(type);
  packet.x = x;
  packet.y = y;
  packet.key = key;
  if (type == 3 || type == 4 || type == 7) packet.button = 1;
  return packet;
}

// This machine shares editor window 11 (frame 100,50 800x600) with peer a,
// whose viewer streams it; the input receiver runs on the fakes and posts
// into the fake poster. Window 20 is another application's window to the
// right that overlaps the editor; window 12 a dialog of the editor.
class RemoteApplicationInputHostTest : public testing_apps::RemoteApplicationTest {
protected:
  RemoteApplicationInputHostTest() {
    stack();
    windowSources_ = [](const WindowStreamRequest&) { return std::make_shared<SilentWindowSource>(); };
    inputReceivers_ = [this] {
      return NativeInputReceiver::make({
          .makeQueue = testing::ManualEngineQueue::factory(receiving_, clock_, idle_),
          .mainQueue = main_,
          .poster = poster_,
          .permissions = permissions_,
          .cursor = *cursor_,
          .selectLayout = nullptr,
          .windowScopedInput = true,
      });
    };
    arrive(a_, start());
  }

  WireMessage start() const {
    WireMessage start(WireCommand::appStart);
    start.lease = session_;
    start.appBundleID = kEditor;
    start.appWindowID = 11;
    return start;
  }

  // Front to back: the dialog, the other application's window, the editor.
  void stack() {
    auto other = testing_apps::window(20, "org.example.Other", 777);
    other.frame = {700, 50, 400, 300};
    auto dialog = testing_apps::window(12, kEditor);
    dialog.frame = {300, 200, 300, 200};
    dialog.kind = platform::WindowKind::dialog;
    windows_->setWindows({dialog, other, testing_apps::window(11, kEditor)});
  }

  // The receiver stops on the idle queue, which goes before the base.
  ~RemoteApplicationInputHostTest() override { coordinator_.reset(); }

  WireMessage request(WireCommand kind, const Uuid& session) {
    WireMessage message(kind);
    message.lease = session;
    return message;
  }
  // Asks for the focus and lets everything run.
  void focus(const Uuid& peer = Uuid()) {
    arrive(peer == Uuid() ? a_ : peer, request(WireCommand::appFocus, session_));
  }
  // The focused viewer's next message, as its lane delivers it.
  WireMessage next(std::optional<InputPacket> packet) {
    return WireMessage(packet ? WireCommand::controlInput : WireCommand::controlHeartbeat, epochA_, ++sequence_,
                       std::move(packet), session_);
  }
  void deliver(const Uuid& peer, WireMessage message) {
    lane_.hooks_.input(peer, message);
    settle();
  }
  std::vector<std::uint32_t> postedTypes() const {
    std::vector<std::uint32_t> types;
    for (const auto& event : poster_.events()) types.push_back(event.type);
    return types;
  }
  std::size_t blurredCount() const { return sent(a_, WireCommand::appBlurred).size(); }

  const Uuid session_ = Uuid::random();
  std::uint64_t sequence_ = 0;
  SerialQueue idle_{"test.idle"};
  std::shared_ptr<platform::FakeCursorControl> cursor_ = std::make_shared<platform::FakeCursorControl>();
  platform::FakeEventPoster poster_{cursor_};
  platform::FakePermissionProbe permissions_;
};

TEST_F(RemoteApplicationInputHostTest, AGrantedFocusRaisesTheWindowAndWaitsForTheOwnersHandOver) {
  std::vector<std::function<void()>> handOvers;
  coordinator_->inputHost().onIncomingFocus = [&](std::function<void()> proceed) {
    handOvers.push_back(std::move(proceed));
  };
  focus();
  EXPECT_EQ(windows_->activationRequests(), std::vector<std::uint32_t>{11});
  ASSERT_EQ(handOvers.size(), 1u);
  EXPECT_TRUE(sent(a_, WireCommand::appFocused).empty());
  handOvers.front()();
  settle();
  ASSERT_EQ(sent(a_, WireCommand::appFocused).size(), 1u);
  EXPECT_EQ(sent(a_, WireCommand::appFocused).front().lease, session_);
  EXPECT_EQ(coordinator_->inputHost().inspect().focused, std::pair(a_, session_));

  // Asked again while it holds the focus: answered at once.
  focus();
  EXPECT_EQ(sent(a_, WireCommand::appFocused).size(), 2u);
  EXPECT_EQ(handOvers.size(), 1u);
}

TEST_F(RemoteApplicationInputHostTest, FocusRequestsThatFailTheirChecksAreRefusedOrFindTheWindowGone) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<Uuid> session;
    bool fromB;
    WireCommand answer;
  };
  const Uuid unknown = Uuid::random();
  const Case cases[] = {
      {"no session", [] {}, std::nullopt, false, WireCommand::appDenied},
      {"unknown session", [] {}, unknown, false, WireCommand::appDenied},
      {"another peer's stream", [] {}, session_, true, WireCommand::appDenied},
      {"no input right",
       [&] {
         coordinator_->authorize({a_, b_}, {b_});
       },
       session_, false, WireCommand::appDenied},
      {"no receiver", [&] { inputReceivers_ = nullptr; }, session_, false, WireCommand::appFocusUnavailable},
      {"raise refused", [&] { windows_->honourActivationAfter(0); }, session_, false, WireCommand::appFocusUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lane_.sent.clear();
    c.arrange();
    WireMessage message(WireCommand::appFocus);
    message.lease = c.session;
    arrive(c.fromB ? b_ : a_, message);
    clock_.advance(1);
    settle();
    const Uuid to = c.fromB ? b_ : a_;
    ASSERT_EQ(sent(to, c.answer).size(), 1u);
    EXPECT_EQ(sent(to, c.answer).front().lease, c.session);
    EXPECT_FALSE(coordinator_->inputHost().inspect().focused.has_value());
    coordinator_->authorize({a_, b_}, {a_, b_});
    windows_->honourActivationAfter(1);
    if (coordinator_->host().inspect().streams.empty()) arrive(a_, start());
  }
  // The window went away: its stream ends.
  windows_->removeWindow(11);
  focus();
  EXPECT_EQ(sent(a_, WireCommand::appEnd).size(), 1u);
  EXPECT_TRUE(coordinator_->host().inspect().streams.empty());
}

TEST_F(RemoteApplicationInputHostTest, OnlyTheFocusedViewersCurrentInputIsPosted) {
  focus();
  ASSERT_TRUE(coordinator_->inputHost().inspect().focused.has_value());
  struct Case {
    const char* name;
    Uuid peer;
    std::function<void(WireMessage&)> spoil;
  };
  const Case cases[] = {
      {"another peer", b_, [](WireMessage&) {}},
      {"another session", a_, [](WireMessage& m) { m.lease = Uuid::random(); }},
      {"an old epoch", a_, [](WireMessage& m) { m.epoch = Uuid::random(); }},
      {"no epoch", a_, [](WireMessage& m) { m.epoch.reset(); }},
  };
  for (const auto& c : cases) {
    WireMessage message = next(packetOf(5));
    --sequence_;
    c.spoil(message);
    deliver(c.peer, message);
    EXPECT_TRUE(poster_.events().empty()) << c.name;
  }
  deliver(a_, next(packetOf(1)));
  deliver(a_, next(packetOf(2)));
  EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{1, 2}));
  // The point lands where the window is now.
  EXPECT_DOUBLE_EQ(poster_.events().front().location.x, 100 + 0.5 * 799);
  EXPECT_DOUBLE_EQ(poster_.events().front().location.y, 50 + 0.5 * 599);
  EXPECT_EQ(blurredCount(), 0u);
}

TEST_F(RemoteApplicationInputHostTest, PointerInputOverAnotherApplicationBecomesAHeartbeatButAReleaseIsAlwaysPosted) {
  focus();
  stack();
  // (0.9, 0.2) lies on window 20 of another application, which overlaps
  // the editor; (0.4, 0.4) on the editor's own dialog.
  struct Case {
    const char* name;
    InputPacket packet;
    bool posted;
  };
  const Case cases[] = {
      {"press on the window", packetOf(1, 0.1, 0.9), true},
      {"drag onto the other application", packetOf(6, 0.9, 0.2), false},
      {"release over it", packetOf(2, 0.9, 0.2), true},
      {"press on it", packetOf(1, 0.9, 0.2), false},
      {"move over it", packetOf(5, 0.9, 0.2), false},
      {"right press on it", packetOf(3, 0.9, 0.2), false},
      {"press on the dialog", packetOf(1, 0.4, 0.4), true},
      {"release on the dialog", packetOf(2, 0.4, 0.4), true},
  };
  for (const auto& c : cases) {
    poster_.clear();
    deliver(a_, next(c.packet));
    EXPECT_EQ(!poster_.events().empty(), c.posted) << c.name;
  }
  // The numbering never broke: the lease is still held.
  EXPECT_EQ(blurredCount(), 0u);
  EXPECT_TRUE(coordinator_->inputHost().inspect().focused.has_value());
}

TEST_F(RemoteApplicationInputHostTest, KeysReachOnlyAFocusedSharedWindowOrItsDialog) {
  focus();
  deliver(a_, next(packetOf(10, 0.5, 0.5, 0)));
  deliver(a_, next(packetOf(11, 0.5, 0.5, 0)));
  windows_->setActiveWindow(12);
  deliver(a_, next(packetOf(10, 0.5, 0.5, 1)));
  deliver(a_, next(packetOf(11, 0.5, 0.5, 1)));
  EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{10, 11, 10, 11}));
  EXPECT_EQ(blurredCount(), 0u);

  // Another application took the keyboard: the key fails, the viewer loses
  // the focus, and its later keys reach nothing.
  windows_->setActiveWindow(20);
  deliver(a_, next(std::nullopt));
  EXPECT_EQ(blurredCount(), 0u);
  deliver(a_, next(packetOf(10, 0.5, 0.5, 2)));
  EXPECT_EQ(blurredCount(), 1u);
  EXPECT_FALSE(coordinator_->inputHost().inspect().focused.has_value());
  deliver(a_, next(packetOf(10, 0.5, 0.5, 3)));
  EXPECT_EQ(postedTypes().size(), 4u);
}

TEST_F(RemoteApplicationInputHostTest, BadInputEndsTheFocusOnce) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<WireMessage()> message;
  };
  const Case cases[] = {
      {"coordinates outside the window", [] {}, [&] { return next(packetOf(1, 1.2, 0.5)); }},
      {"the window is gone", [&] { windows_->removeWindow(11); }, [&] { return next(packetOf(1)); }},
      {"out of order", [] {},
       [&] {
         sequence_ += 2;
         return next(packetOf(5));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lane_.sent.clear();
    sequence_ = 0;
    windows_->putWindow(testing_apps::window(11, kEditor));
    focus();
    ASSERT_TRUE(coordinator_->inputHost().inspect().focused.has_value());
    deliver(a_, next(packetOf(5)));
    poster_.clear();
    c.arrange();
    deliver(a_, c.message());
    clock_.advance(1);
    settle();
    EXPECT_TRUE(poster_.events().empty());
    EXPECT_EQ(blurredCount(), 1u);
    EXPECT_FALSE(coordinator_->inputHost().inspect().focused.has_value());
  }
}

TEST_F(RemoteApplicationInputHostTest, AFloodPastTheRouterBoundGivesTheFocusUpWithoutQueueingMore) {
  focus();
  // Nothing runs while the flood arrives: every message waits for its check.
  for (int i = 0; i < 200; ++i) lane_.hooks_.input(a_, next(packetOf(5)));
  while (main_.drain() > 0) {
  }
  EXPECT_EQ(blurredCount(), 1u);
  settle();
  EXPECT_TRUE(poster_.events().empty());
  EXPECT_EQ(blurredCount(), 1u);
}

TEST_F(RemoteApplicationInputHostTest, KeysHeldWhenTheLinkIsCutOrTheViewerBlursAreReleased) {
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "link cut" : "viewer blurred");
    coordinator_->connected(a_, epochA_);
    arrive(a_, start());
    sequence_ = 0;
    poster_.clear();
    lane_.sent.clear();
    focus();
    deliver(a_, next(packetOf(10, 0.5, 0.5, 0)));
    deliver(a_, next(packetOf(1)));
    if (cut) {
      coordinator_->disconnected(a_);
    } else {
      arrive(a_, request(WireCommand::appBlur, session_));
    }
    settle();
    EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{10, 1, 2, 11}));
    EXPECT_FALSE(coordinator_->inputHost().inspect().focused.has_value());
    EXPECT_EQ(blurredCount(), 0u);
  }
}

TEST_F(RemoteApplicationInputHostTest, ALeaseThatRunsOutTellsTheViewerOnce) {
  focus();
  deliver(a_, next(std::nullopt));
  clock_.advance(NativeInputReceiver::kLeaseTimeout + 0.1);
  settle();
  EXPECT_EQ(blurredCount(), 1u);
  EXPECT_FALSE(coordinator_->inputHost().inspect().focused.has_value());
  clock_.advance(1);
  settle();
  EXPECT_EQ(blurredCount(), 1u);
}

TEST_F(RemoteApplicationInputHostTest, TakingTheInputBackTellsTheViewerAndCompletesAfterTheRelease) {
  bool done = false;
  coordinator_->inputHost().yieldIncomingInput([&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(blurredCount(), 0u);

  focus();
  deliver(a_, next(packetOf(10)));
  done = false;
  coordinator_->inputHost().yieldIncomingInput([&] { done = true; });
  settle();
  EXPECT_TRUE(done);
  EXPECT_EQ(blurredCount(), 1u);
  EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{10, 11}));

  // Another application coming to the front does the same; the moment
  // without an active window on the way to one does not.
  focus();
  windows_->setActiveWindow(std::nullopt);
  applications_->notify(platform::RunningApplications::Notice::activated);
  settle();
  EXPECT_EQ(blurredCount(), 1u);
  EXPECT_TRUE(coordinator_->inputHost().inspect().focused.has_value());
  windows_->setActiveWindow(20);
  applications_->notify(platform::RunningApplications::Notice::activated);
  settle();
  EXPECT_EQ(blurredCount(), 2u);
}

// This computer's pointer belongs to the viewer while it holds the focus,
// and comes back exactly once however that ends.
TEST_F(RemoteApplicationInputHostTest, ThePointerHereIsHiddenWhileAViewerHoldsTheFocusAndShownOnceOnEveryEnd) {
  struct Case {
    const char* name;
    std::function<void()> end;
    bool viewerTold;
  };
  const Case cases[] = {
      {"the viewer blurs", [&] { arrive(a_, request(WireCommand::appBlur, session_)); }, false},
      {"the viewer ends the window", [&] { arrive(a_, request(WireCommand::appEnd, session_)); }, false},
      {"the lease runs out", [&] { clock_.advance(NativeInputReceiver::kLeaseTimeout + 0.1); }, true},
      {"the person here uses their own mouse", [&] { cursorPresentation_->act(); }, true},
      {"another application comes to the front",
       [&] {
         windows_->setActiveWindow(20);
         applications_->notify(platform::RunningApplications::Notice::activated);
       },
       true},
      {"the right to operate is withdrawn",
       [&] {
         coordinator_->authorize({a_, b_}, {b_});
         settle();
         coordinator_->authorize({a_, b_}, {a_, b_});
       },
       false},
      {"the link is cut", [&] { coordinator_->disconnected(a_); }, false},
      {"sharing stops", [&] { coordinator_->stop(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    coordinator_->connected(a_, epochA_);
    arrive(a_, start());
    sequence_ = 0;
    lane_.sent.clear();
    const int shown = cursorPresentation_->shown;
    focus();
    ASSERT_EQ(coordinator_->inputHost().inspect().focused, std::pair(a_, session_));
    EXPECT_EQ(cursorPresentation_->hiddenFor, session_);
    deliver(a_, next(packetOf(10)));
    c.end();
    settle();
    EXPECT_FALSE(coordinator_->inputHost().inspect().focused.has_value());
    EXPECT_FALSE(cursorPresentation_->hiddenFor.has_value()) << "never left hidden";
    EXPECT_EQ(cursorPresentation_->shown, shown + 1);
    EXPECT_EQ(blurredCount(), c.viewerTold ? 1u : 0u);
    clock_.advance(1);
    settle();
    EXPECT_EQ(cursorPresentation_->shown, shown + 1) << "shown once";
  }
  const auto leaves = std::count(cursorPresentation_->calls.begin(), cursorPresentation_->calls.end(), "leave");
  EXPECT_EQ(leaves, static_cast<long>(std::size(cases)));
}

TEST_F(RemoteApplicationInputHostTest, ThePointerHereIsShownWhenSharingGoesAwayWithTheFocusHeld) {
  focus();
  ASSERT_EQ(cursorPresentation_->hiddenFor, session_);
  coordinator_.reset();
  EXPECT_FALSE(cursorPresentation_->hiddenFor.has_value());
  EXPECT_EQ(cursorPresentation_->shown, 1);
}

// Without a way to hide it, the pointer simply stays shown.
TEST_F(RemoteApplicationInputHostTest, AFocusIsGrantedWhenThePointerCannotBeHidden) {
  cursorPresentation_ = nullptr;
  focus();
  EXPECT_EQ(coordinator_->inputHost().inspect().focused, std::pair(a_, session_));
  arrive(a_, request(WireCommand::appBlur, session_));
  EXPECT_FALSE(coordinator_->inputHost().inspect().focused.has_value());
}

TEST_F(RemoteApplicationInputHostTest, PointerInputSamplesTheCursorOnceAndSendsOnlyChanges) {
  int samples = 0;
  RemoteCursorAppearance shape{Bytes{1}, 16, 16, 0, 0, std::nullopt};
  cursorSamples_ = [&](const std::optional<RemoteCursorAppearance>&) {
    ++samples;
    return shape;
  };
  focus();
  deliver(a_, next(packetOf(5, 0.1, 0.1)));
  clock_.advance(0.005);
  settle();
  deliver(a_, next(packetOf(5, 0.2, 0.1)));
  clock_.advance(0.02);
  settle();
  EXPECT_EQ(samples, 1);
  ASSERT_EQ(sent(a_, WireCommand::appCursor).size(), 1u);
  EXPECT_EQ(sent(a_, WireCommand::appCursor).front().lease, session_);

  deliver(a_, next(packetOf(5, 0.3, 0.1)));
  clock_.advance(0.02);
  settle();
  EXPECT_EQ(samples, 2);
  EXPECT_EQ(sent(a_, WireCommand::appCursor).size(), 1u);
  // Keys sample nothing.
  deliver(a_, next(packetOf(10)));
  clock_.advance(0.02);
  settle();
  EXPECT_EQ(samples, 2);
}

TEST_F(RemoteApplicationInputHostTest, InputOfAPeerUnderDiagnosticsRecordsItsStageTimings) {
  focus();
  deliver(a_, next(packetOf(5)));
  EXPECT_FALSE(diagnostics_.take(a_, clock_.now()).has_value()) << "not armed: nothing recorded";

  diagnostics_.configure({{a_, clock_.now() + 10}}, Uuid::random(), clock_.now());
  deliver(a_, next(packetOf(5)));
  deliver(a_, next(packetOf(5)));  // within 0.1 s: its posting is not timed
  const auto snapshot = diagnostics_.take(a_, clock_.now());
  ASSERT_TRUE(snapshot && snapshot->inputTimings);
  const auto& timings = *snapshot->inputTimings;
  for (const char* stage : {"validationQueue", "targetCheck", "deliveryQueue"}) {
    ASSERT_TRUE(timings.contains(stage)) << stage;
    EXPECT_EQ(timings.at(stage).count, 2) << stage;
  }
  for (const char* stage : {"nativeQueue", "nativeApply"}) {
    ASSERT_TRUE(timings.contains(stage)) << stage;
    EXPECT_EQ(timings.at(stage).count, 1) << stage;
  }
  EXPECT_TRUE(snapshot->valid());
}

// The view lane hands input to the validation queue, which hands it to the
// receiver: the main queue is never waited for, only told of a lost focus.
TEST_F(RemoteApplicationInputHostTest, AViewersInputIsPostedWithoutTheMainQueue) {
  focus();
  const auto runAllButMain = [&] {
    while (inventory_.drain() + receiving_.drain() > 0) {
    }
  };
  lane_.hooks_.input(a_, next(std::nullopt));
  EXPECT_EQ(inventory_.pendingCount(), 0u) << "a heartbeat with nothing ahead of it needs no check";
  lane_.hooks_.input(a_, next(packetOf(10, 0.5, 0.5, 0)));
  lane_.hooks_.input(a_, next(std::nullopt));
  EXPECT_EQ(inventory_.pendingCount(), 2u) << "one behind a key keeps its place";
  lane_.hooks_.input(a_, next(packetOf(11, 0.5, 0.5, 0)));
  runAllButMain();
  EXPECT_EQ(postedTypes(), (std::vector<std::uint32_t>{10, 11}));
  EXPECT_EQ(blurredCount(), 0u) << "the numbering held";

  windows_->setActiveWindow(20);
  lane_.hooks_.input(a_, next(packetOf(10, 0.5, 0.5, 1)));
  runAllButMain();
  EXPECT_EQ(postedTypes().size(), 2u);
  EXPECT_TRUE(coordinator_->inputHost().inspect().focused.has_value()) << "the main queue has not run yet";
  settle();
  EXPECT_FALSE(coordinator_->inputHost().inspect().focused.has_value());
  EXPECT_EQ(blurredCount(), 1u);
}

// Only one viewing computer holds the focus: another one (b, with its own
// stream of the window) can neither take it nor drop it.
TEST_F(RemoteApplicationInputHostTest, AnotherViewerNeitherTakesNorDropsTheFocus) {
  const Uuid sessionB = Uuid::random();
  WireMessage startB = start();
  startB.lease = sessionB;
  arrive(b_, startB);
  ASSERT_TRUE(coordinator_->host().inspect().streams.contains(sessionB));
  focus();
  ASSERT_EQ(coordinator_->inputHost().inspect().focused, std::pair(a_, session_));
  struct Case {
    const char* name;
    WireCommand kind;
    Uuid session;
  };
  const Case cases[] = {
      {"b asks for the focus of its own stream", WireCommand::appFocus, sessionB},
      {"b blurs a's session", WireCommand::appBlur, session_},
      {"b blurs its own session", WireCommand::appBlur, sessionB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    arrive(b_, request(c.kind, c.session));
    clock_.advance(0.1);
    settle();
    EXPECT_EQ(coordinator_->inputHost().inspect().focused, std::pair(a_, session_));
    poster_.clear();
    deliver(a_, next(packetOf(10, 0.5, 0.5, 0)));
    EXPECT_EQ(postedTypes(), std::vector<std::uint32_t>{10}) << "a's keys still reach the window";
    deliver(a_, next(packetOf(11, 0.5, 0.5, 0)));
  }
  ASSERT_EQ(sent(b_, WireCommand::appFocusUnavailable).size(), 1u);
  EXPECT_EQ(sent(b_, WireCommand::appFocusUnavailable).front().lease, sessionB);
  EXPECT_TRUE(sent(b_, WireCommand::appFocused).empty());
  EXPECT_EQ(blurredCount(), 0u);

  // Nor does b's blur of a's session stop a's request while it is raised.
  arrive(a_, request(WireCommand::appBlur, session_));
  windows_->setActiveWindow(20);
  windows_->honourActivationAfter(3);
  lane_.sent.clear();
  focus();
  arrive(b_, request(WireCommand::appBlur, session_));
  clock_.advance(0.2);
  settle();
  EXPECT_EQ(sent(a_, WireCommand::appFocused).size(), 1u);
  EXPECT_EQ(coordinator_->inputHost().inspect().focused, std::pair(a_, session_));
}

// A request that a newer event voided is never granted, at whichever step
// it was then.
TEST_F(RemoteApplicationInputHostTest, AVoidedFocusRequestIsNeverGranted) {
  struct Case {
    const char* name;
    // The active window when the request comes.
    std::uint32_t active;
    // Starts the request and voids it on the way.
    std::function<void()> interrupt;
  };
  const Case cases[] = {
      {"this computer takes its input back while the window is raised", 20,
       [&] {
         windows_->honourActivationAfter(3);
         focus();
         coordinator_->inputHost().yieldIncomingInput(nullptr);
       }},
      // Already active: the raise is done at once.
      {"the viewer blurs while its lease is asked for", 11,
       [&] {
         lane_.hooks_.message(a_, [&] {
           WireMessage message = request(WireCommand::appFocus, session_);
           message.epoch = epochA_;
           return message;
         }());
         while (main_.drain() + inventory_.drain() > 0) {
         }
         ASSERT_GT(receiving_.pendingCount(), 0u) << "the lease is being asked for";
         WireMessage blur = request(WireCommand::appBlur, session_);
         blur.epoch = epochA_;
         lane_.hooks_.message(a_, blur);
         while (main_.drain() + inventory_.drain() > 0) {
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lane_.sent.clear();
    windows_->setActiveWindow(c.active);
    c.interrupt();
    clock_.advance(1);
    settle();
    EXPECT_TRUE(sent(a_, WireCommand::appFocused).empty());
    EXPECT_FALSE(coordinator_->inputHost().inspect().focused.has_value());
    windows_->honourActivationAfter(1);
  }
}

// Each of the router's checks refuses on its own what it is for; a press
// over no window becomes a heartbeat, so the numbering holds.
TEST_F(RemoteApplicationInputHostTest, EachCheckOfTheRouterHoldsOnItsOwn) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    InputPacket packet;
    // Before the message's check runs.
    std::function<void()> meanwhile;
    bool posted;
    bool focusKept;
    // Whether the check read the window at all (input too old is not
    // checked).
    bool read = true;
  };
  auto second = testing_apps::window(13, kEditor);
  second.frame = {950, 50, 300, 300};
  const Case cases[] = {
      {"a key while another window of the application is active", [&] { windows_->setActiveWindow(13); }, packetOf(10),
       [] {}, false, false},
      {"a click on the window while another application is active", [&] { windows_->setActiveWindow(20); },
       packetOf(1, 0.1, 0.9), [] {}, false, false},
      {"a press over no window",
       [&] {
         auto hidden = testing_apps::window(11, kEditor);
         hidden.onScreen = false;
         windows_->putWindow(hidden);
       },
       packetOf(1, 0.1, 0.9), [] {}, false, true},
      {"a click beyond the window on its menu",
       [&] {
         windows_->setPopups(11, {{100, 600, 200, 300}});
       },
       packetOf(1, 0.1, 1.2), [] {}, true, true},
      {"a click beyond the window over none of its menus", [&] { windows_->setPopups(11, {}); }, packetOf(1, 0.5, 1.2),
       [] {}, false, false},
      {"a click older than 0.25 s when it is checked", [] {}, packetOf(1, 0.1, 0.9), [&] { clock_.advance(0.26); },
       false, false, false},
      {"a click 0.25 s old once its check is done", [] {}, packetOf(1, 0.1, 0.9),
       [&] { windows_->afterReading([&] { clock_.advance(0.26); }); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stack();
    windows_->putWindow(second);
    sequence_ = 0;
    lane_.sent.clear();
    focus();
    ASSERT_TRUE(coordinator_->inputHost().inspect().focused.has_value());
    poster_.clear();
    c.arrange();
    const int reads = windows_->windowReadCount();
    lane_.hooks_.input(a_, next(c.packet));
    c.meanwhile();
    settle();
    EXPECT_EQ(windows_->windowReadCount() > reads, c.read);
    EXPECT_EQ(!poster_.events().empty(), c.posted);
    EXPECT_EQ(coordinator_->inputHost().inspect().focused.has_value(), c.focusKept);
    EXPECT_EQ(blurredCount(), c.focusKept ? 0u : 1u);
    if (!c.focusKept) continue;
    // The lease took the heartbeat's number: the next press is posted.
    stack();
    deliver(a_, next(packetOf(1, 0.1, 0.9)));
    EXPECT_EQ(postedTypes(), std::vector<std::uint32_t>{1});
    arrive(a_, request(WireCommand::appBlur, session_));
  }
}

TEST_F(RemoteApplicationInputHostTest, TheRouterTakesSixtyFourWaitingMessagesAndRefusesTheNext) {
  focus();
  for (std::int64_t i = 0; i < SharedWindowInputRouter::kLimit; ++i) lane_.hooks_.input(a_, next(packetOf(5)));
  main_.drain();
  EXPECT_EQ(blurredCount(), 0u);
  EXPECT_TRUE(coordinator_->inputHost().inspect().focused.has_value());
  lane_.hooks_.input(a_, next(packetOf(5)));
  main_.drain();
  EXPECT_EQ(blurredCount(), 1u);
  EXPECT_FALSE(coordinator_->inputHost().inspect().focused.has_value());
}

}  // namespace
}  // namespace quandrel
