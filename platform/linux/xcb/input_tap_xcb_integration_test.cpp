#include "platform/linux/xcb/input_tap_xcb.h"

#include <xcb/xtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/display_number.h"
#include "platform/linux/testing/xi_observer.h"
#include "platform/linux/xcb/cursor_presentation_xcb.h"
#include "platform/linux/xcb/x_keycodes_test_support.h"

// The input tap and the cursor presentation as other programs on the display
// see them: input typed and moved through XTEST by a second client reaches
// the tap as the system's events, reaches other programs only while the tap
// observes, and a held cursor stays put while the mouse's motion still
// arrives.

namespace quandrel::platform {
namespace {

using testing::waitUntil;
using testing::XClient;
using testing::XiObserver;
using F = ModifierFlag;
using Field = NativeEventField;
using Mode = InputTap::Mode;

// What a loop's handlers were told, read from the test thread.
class TapRecord {
public:
  InputTap::Handlers handlers(InputTap::Verdict verdict = InputTap::Verdict::pass) {
    return {[this](bool running) {
              std::lock_guard lock(mutex_);
              started_ = running;
              log_.push_back(running ? "started" : "refused");
            },
            [this, verdict](const NativeEvent& event) {
              std::lock_guard lock(mutex_);
              events_.push_back(event);
              return verdict;
            },
            [this](bool lost) {
              std::lock_guard lock(mutex_);
              log_.push_back(lost ? "lost" : "stopped");
            }};
  }
  std::optional<bool> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::vector<NativeEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Events of `type` only.
  std::vector<NativeEvent> of(std::uint32_t type) {
    std::vector<NativeEvent> found;
    for (const auto& event : events()) {
      if (event.type == type) found.push_back(event);
    }
    return found;
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void note(const std::string& line) {
    std::lock_guard lock(mutex_);
    log_.push_back(line);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

private:
  std::mutex mutex_;
  std::optional<bool> started_;
  std::vector<NativeEvent> events_;
  std::vector<std::string> log_;
};

class InputTapXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    mover_.emplace(displayName());
    observer_.emplace(displayName());
    ASSERT_TRUE(mover_->ok() && observer_->ok());
    auto tap = InputTapXcb::make(displayName());
    ASSERT_TRUE(tap.has_value()) << tap.error().reason;
    tap_ = std::move(*tap);
  }
  void TearDown() override {
    tap_.reset();
    observer_.reset();
    mover_.reset();
    XDisplayTest::TearDown();
  }

  std::unique_ptr<InputTap::Loop> running(TapRecord& record) {
    auto loop = tap_->start(record.handlers());
    EXPECT_TRUE(loop.has_value());
    EXPECT_TRUE(waitUntil([&] { return record.started().has_value(); }));
    EXPECT_EQ(record.started(), true);
    return loop ? std::move(*loop) : nullptr;
  }

  // The second client acts through XTEST.
  void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
    xcb_test_fake_input(mover_->get(), type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? mover_->root() : 0,
                        x, y, 0);
    mover_->sync();
  }
  void moveTo(std::int16_t x, std::int16_t y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }
  void key(std::uint8_t keycode, bool press) { fake(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode); }
  void button(std::uint8_t number, bool press) { fake(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number); }
  NativePoint pointerSeenByOthers() {
    auto* reply =
        xcb_query_pointer_reply(mover_->get(), xcb_query_pointer(mover_->get(), mover_->root()), nullptr);
    const NativePoint point{reply ? double(reply->root_x) : -1.0, reply ? double(reply->root_y) : -1.0};
    std::free(reply);
    return point;
  }
  // A key tapped now reaches the tap (and, when observing, the others):
  // everything sent before it has been handled.
  void settle(TapRecord& record) {
    const auto before = record.of(NativeEvent::kKeyUp).size();
    key(kXA, true);
    key(kXA, false);
    ASSERT_TRUE(waitUntil([&] { return record.of(NativeEvent::kKeyUp).size() > before; }));
  }

  std::optional<XClient> mover_;
  std::optional<XiObserver> observer_;
  std::unique_ptr<InputTapXcb> tap_;
};

TEST_F(InputTapXcbTest, ObservingReportsEveryKindOfInputAndPassesItOn) {
  moveTo(100, 100);
  TapRecord record;
  auto loop = running(record);
  // Each step waits for its event: the tap asks where the pointer is as it
  // reads a pointer event, and a second client's next move could come first.
  const auto step = [&](const std::function<void()>& act) {
    const auto before = record.events().size();
    act();
    ASSERT_TRUE(waitUntil([&] { return record.events().size() > before; }));
  };
  step([&] { moveTo(130, 90); });
  step([&] { button(1, true); });
  step([&] { moveTo(135, 95); });
  button(1, false);
  button(3, true);
  button(3, false);
  button(4, true);
  button(4, false);
  button(7, true);
  button(7, false);
  key(kXShiftL, true);
  key(kXA, true);
  key(kXA, false);
  key(kXShiftL, false);
  ASSERT_TRUE(waitUntil([&] { return record.of(NativeEvent::kFlagsChanged).size() == 2; }));

  // A move to where the pointer already was, read by a tap that had only
  // just selected its events, may come first: the record starts at 130,90.
  auto events = record.events();
  while (events.size() > 1 && events[0].type == NativeEvent::kMouseMoved && events[1].type == NativeEvent::kMouseMoved) {
    events.erase(events.begin());
  }
  std::vector<std::uint32_t> types;
  for (const auto& event : events) types.push_back(event.type);
  const std::vector<std::uint32_t> expected{
      NativeEvent::kMouseMoved,     NativeEvent::kLeftMouseDown,  NativeEvent::kLeftMouseDragged,
      NativeEvent::kLeftMouseUp,    NativeEvent::kRightMouseDown, NativeEvent::kRightMouseUp,
      NativeEvent::kScrollWheel,    NativeEvent::kScrollWheel,    NativeEvent::kFlagsChanged,
      NativeEvent::kKeyDown,        NativeEvent::kKeyUp,          NativeEvent::kFlagsChanged};
  ASSERT_EQ(types, expected);
  EXPECT_EQ(events[0].location, (NativePoint{130, 90}));
  EXPECT_EQ(events[0].integerValue(Field::mouseDeltaX), 30);
  EXPECT_EQ(events[0].integerValue(Field::mouseDeltaY), -10);
  EXPECT_EQ(events[2].location, (NativePoint{135, 95}));
  EXPECT_EQ(events[2].integerValue(Field::mouseDeltaX), 5);
  EXPECT_EQ(events[4].integerValue(Field::mouseButtonNumber), MouseButton::kRight);
  EXPECT_EQ(events[6].integerValue(Field::scrollDeltaAxis1), 1);
  EXPECT_EQ(events[7].integerValue(Field::scrollDeltaAxis2), -1);
  EXPECT_EQ(events[9].flags, F::kShift | F::kDeviceLeftShift);
  EXPECT_EQ(events[9].location, (NativePoint{135, 95}));
  EXPECT_EQ(events[11].flags, 0u);
  for (const auto& event : events) EXPECT_EQ(event.integerValue(Field::sourceUserData), NativeEvent::kInjectedTag);
  // Nothing was taken away.
  EXPECT_EQ(observer_->waitFor(4, {XCB_INPUT_KEY_PRESS, XCB_INPUT_KEY_RELEASE}).size(), 4u);
  EXPECT_EQ(observer_->only({XCB_INPUT_BUTTON_PRESS}).size(), 4u);
}

// Motion read in one burst is translated together, after one question of
// where the pointer went: each move keeps its own delta and its order
// before the button that follows, and the last one its place.
TEST_F(InputTapXcbTest, MovesSentTogetherKeepTheirDeltasAndOrder) {
  moveTo(100, 100);
  TapRecord record;
  auto loop = running(record);
  settle(record);
  record.clear();
  for (std::int16_t x = 110; x <= 150; x += 10) {
    xcb_test_fake_input(mover_->get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, mover_->root(), x, 100, 0);
  }
  button(1, true);
  button(1, false);
  ASSERT_TRUE(waitUntil([&] { return record.of(NativeEvent::kLeftMouseUp).size() == 1; }));

  const auto events = record.events();
  ASSERT_EQ(events.size(), 7u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(events[i].type, NativeEvent::kMouseMoved) << i;
    EXPECT_EQ(events[i].integerValue(Field::mouseDeltaX), 10) << i;
    EXPECT_EQ(events[i].integerValue(Field::mouseDeltaY), 0) << i;
  }
  EXPECT_EQ(events[4].location, (NativePoint{150, 100}));
  EXPECT_EQ(events[5].type, NativeEvent::kLeftMouseDown);
  EXPECT_EQ(events[5].location, (NativePoint{150, 100}));
}

TEST_F(InputTapXcbTest, SwallowingTakesInputFromOthersUntilTheTapObservesAgain) {
  TapRecord record;
  auto loop = running(record);
  ASSERT_TRUE(loop->setMode(Mode::swallow));
  EXPECT_EQ(loop->mode(), Mode::swallow);
  observer_->clear();
  moveTo(300, 200);
  button(1, true);
  button(1, false);
  settle(record);
  EXPECT_EQ(record.of(NativeEvent::kLeftMouseDown).size(), 1u);
  EXPECT_TRUE(observer_->events().empty());
  // The pointer itself still moves.
  EXPECT_EQ(tap_->pointerLocation(), (NativePoint{300, 200}));

  ASSERT_TRUE(loop->setMode(Mode::observe));
  button(1, true);
  button(1, false);
  EXPECT_EQ(observer_->waitFor(2, {XCB_INPUT_BUTTON_PRESS, XCB_INPUT_BUTTON_RELEASE}).size(), 2u);

  // Another program's grab refuses swallowing and the mode stays.
  XClient holder(displayName());
  auto* held = xcb_grab_pointer_reply(holder.get(),
                                      xcb_grab_pointer(holder.get(), 0, holder.root(), 0, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                      nullptr);
  ASSERT_TRUE(held != nullptr && held->status == XCB_GRAB_STATUS_SUCCESS);
  std::free(held);
  EXPECT_FALSE(loop->setMode(Mode::swallow));
  EXPECT_EQ(loop->mode(), Mode::observe);
  xcb_ungrab_pointer(holder.get(), XCB_CURRENT_TIME);
  holder.sync();
  EXPECT_TRUE(loop->setMode(Mode::swallow));
  // Stopping a swallowing loop gives the input back.
  loop.reset();
  observer_->clear();
  key(kXA, true);
  key(kXA, false);
  EXPECT_EQ(observer_->waitFor(2, {XCB_INPUT_KEY_PRESS, XCB_INPUT_KEY_RELEASE}).size(), 2u);
}

// A capture rebuilt at once: its loop is started while the last one, which
// swallowed, is still ending. The new loop starts, sees the motion made
// next, and once the old one has gone nothing of its grab is left.
TEST_F(InputTapXcbTest, ALoopStartedWhileTheLastOneEndsSeesTheNextMotionAndNoGrabStays) {
  moveTo(100, 100);
  TapRecord first;
  auto old = running(first);
  ASSERT_TRUE(old->setMode(Mode::swallow));
  old->stop();
  TapRecord second;
  auto next = tap_->start(second.handlers());
  ASSERT_TRUE(next.has_value());
  old.reset();
  ASSERT_TRUE(waitUntil([&] { return second.started().has_value(); }));
  EXPECT_EQ(second.started(), true);
  EXPECT_EQ(first.log(), (std::vector<std::string>{"started", "stopped"}));
  observer_->clear();
  moveTo(160, 100);
  settle(second);
  const auto moves = second.of(NativeEvent::kMouseMoved);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().location, (NativePoint{160, 100}));
  EXPECT_EQ(observer_->waitFor(2, {XCB_INPUT_KEY_PRESS, XCB_INPUT_KEY_RELEASE}).size(), 2u);
}

TEST_F(InputTapXcbTest, WorkAndTimersRunOnTheLoopThreadAndNothingAfterStopped) {
  TapRecord record;
  auto loop = running(record);
  std::atomic<int> onLoop{0};
  ASSERT_TRUE(loop->post([&] {
    onLoop += loop->isCurrent() ? 1 : 0;
    record.note("posted");
  }));
  const double begun = loop->scheduler().now();
  loop->scheduler().after(0.05, [&] {
    onLoop += loop->isCurrent() ? 1 : 0;
    record.note("timer");
  });
  auto cancelled = loop->scheduler().after(0.01, [&] { record.note("cancelled"); });
  cancelled->cancel();
  ASSERT_TRUE(waitUntil([&] { return onLoop.load() == 2; }));
  EXPECT_GE(loop->scheduler().now() - begun, 0.05);
  EXPECT_FALSE(loop->isCurrent());

  loop->scheduler().after(60, [&] { record.note("late timer"); });
  loop->stop();
  EXPECT_FALSE(loop->post([&] { record.note("late work"); }));
  EXPECT_FALSE(loop->setMode(Mode::swallow));
  loop.reset();
  EXPECT_EQ(record.log(), (std::vector<std::string>{"started", "posted", "timer", "stopped"}));
}

// Waits until everything queued on `host` so far has run.
void flushHost(ExclusiveEngineQueue& host) {
  std::promise<void> done;
  host.queue().async([&done] { done.set_value(); });
  done.get_future().wait();
}

// A loop on a host queue: events, posted work and timers run in the host's
// section and nowhere else. Destroyed there it ends there and then;
// destroyed elsewhere, `stopped` follows on the host. Neither sees input
// afterwards.
TEST_F(InputTapXcbTest, ALoopOnAHostQueueRunsThereAndEndsWhereItIsDestroyed) {
  ExclusiveEngineQueue host(std::make_unique<SerialEngineQueue>("test.tap-host"));
  for (const bool destroyedOnHost : {true, false}) {
    SCOPED_TRACE(destroyedOnHost ? "destroyed on the host" : "destroyed elsewhere");
    TapRecord record;
    std::atomic<int> offHost{0};
    auto handlers = record.handlers();
    handlers.event = [&, event = handlers.event](const NativeEvent& seen) {
      if (!host.queue().isCurrent()) ++offHost;
      return event(seen);
    };
    auto started = tap_->start(std::move(handlers), host);
    ASSERT_TRUE(started.has_value());
    std::unique_ptr<InputTap::Loop> loop = std::move(*started);
    ASSERT_TRUE(waitUntil([&] { return record.started().has_value(); }));
    moveTo(130, 90);
    settle(record);
    ASSERT_FALSE(record.of(NativeEvent::kMouseMoved).empty());
    EXPECT_EQ(record.of(NativeEvent::kMouseMoved).back().location, (NativePoint{130, 90}));
    std::atomic<int> onHost{0};
    ASSERT_TRUE(loop->post([&] {
      onHost += loop->isCurrent() && host.queue().isCurrent() ? 1 : 0;
      record.note("posted");
    }));
    loop->scheduler().after(0.02, [&] {
      onHost += loop->isCurrent() && host.queue().isCurrent() ? 1 : 0;
      record.note("timer");
    });
    ASSERT_TRUE(waitUntil([&] { return onHost.load() == 2; }));
    EXPECT_FALSE(loop->isCurrent());
    EXPECT_EQ(offHost.load(), 0);

    if (destroyedOnHost) {
      host.runExclusively([&] {
        loop.reset();
        record.note("destroyed");
      });
    } else {
      loop.reset();
      flushHost(host);
      record.note("destroyed");
    }
    EXPECT_EQ(record.log(), (std::vector<std::string>{"started", "posted", "timer", "stopped", "destroyed"}));
    const auto seen = record.events().size();
    TapRecord witness;
    auto after = running(witness);
    moveTo(140, 90);
    settle(witness);
    flushHost(host);
    EXPECT_EQ(record.events().size(), seen);
  }
}

// Input read while the host is idle is handled on the thread that read it,
// in the host's section, with the work it queues right after it; while the
// host's work runs or waits, it waits its turn on the host's thread.
TEST_F(InputTapXcbTest, ALoopOnAHostQueueHandlesInputWhereItWasReadWhileTheHostIsIdle) {
  ExclusiveEngineQueue host(std::make_unique<SerialEngineQueue>("test.tap-host"));
  std::thread::id hostThread;
  host.queue().async([&hostThread] { hostThread = std::this_thread::get_id(); });
  flushHost(host);
  TapRecord record;
  std::mutex lock;
  std::vector<std::string> order;  // under `lock`
  std::vector<bool> onHostThread;  // per motion, under `lock`
  const auto note = [&](const std::string& line) {
    std::lock_guard guard(lock);
    order.push_back(line);
  };
  auto handlers = record.handlers();
  handlers.event = [&, event = handlers.event](const NativeEvent& seen) {
    EXPECT_TRUE(host.queue().isCurrent());
    if (seen.type == NativeEvent::kMouseMoved) {
      std::lock_guard guard(lock);
      order.push_back("motion");
      onHostThread.push_back(std::this_thread::get_id() == hostThread);
      // Queued from inside: runs next, before anything queued later.
      host.queue().async([&] { note("queued by the motion"); });
    }
    return event(seen);
  };
  auto started = tap_->start(std::move(handlers), host);
  ASSERT_TRUE(started.has_value());
  std::unique_ptr<InputTap::Loop> loop = std::move(*started);
  ASSERT_TRUE(waitUntil([&] { return record.started().has_value(); }));
  settle(record);

  moveTo(150, 90);
  settle(record);
  // The host is busy: the motion read meanwhile waits behind its work.
  std::atomic<bool> busy{false};
  std::atomic<bool> release{false};
  host.queue().async([&] {
    busy = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    note("host work");
  });
  ASSERT_TRUE(waitUntil([&] { return busy.load(); }));
  moveTo(160, 90);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release = true;
  settle(record);
  flushHost(host);
  // The loop ends on the host after it is let go, telling `record`: before
  // `record` and the host go.
  loop.reset();
  flushHost(host);
  std::lock_guard guard(lock);
  EXPECT_EQ(order, (std::vector<std::string>{"motion", "queued by the motion", "host work", "motion",
                                             "queued by the motion"}));
  EXPECT_EQ(onHostThread, (std::vector<bool>{false, true}));
}

// A person's mouse: the pointer of a display nested in the test's own
// (Xephyr), moved from the outer display, reaches the nested display from a
// mouse device of the server rather than from XTEST, reporting positions.
// While positions are not wanted, its motion carries the last known position
// (the display is not asked) with the right deltas; set wanted again, the
// next motion carries the true one. Injected motion always carries it.
TEST_F(InputTapXcbTest, MouseMotionGoesWithoutThePositionOnlyWhileItIsNotWanted) {
  if (::access("/usr/bin/Xephyr", X_OK) != 0) GTEST_SKIP() << "Xephyr is not installed (scripts/setup installs it)";
  testing::DisplayNumber nested;
  ASSERT_TRUE(nested.takeAny());
  testing::ChildProcess server(
      {"env", "DISPLAY=" + displayName(), "Xephyr", nested.name(), "-screen", "640x480", "-nolisten", "tcp"},
      "/dev/null", true);
  ASSERT_TRUE(waitUntil([&] { return nested.serverListening() || !server.running(); }) && server.running());
  auto made = InputTapXcb::make(nested.name());
  ASSERT_TRUE(made.has_value()) << made.error().reason;
  TapRecord record;
  auto loop = (*made)->start(record.handlers());
  ASSERT_TRUE(loop.has_value());
  ASSERT_TRUE(waitUntil([&] { return record.started() == true; }));
  XClient inner(nested.name());
  ASSERT_TRUE(inner.ok());
  const auto innerPointer = [&] {
    auto* reply = xcb_query_pointer_reply(inner.get(), xcb_query_pointer(inner.get(), inner.root()), nullptr);
    const NativePoint point{reply ? double(reply->root_x) : -1.0, reply ? double(reply->root_y) : -1.0};
    std::free(reply);
    return point;
  };
  // Moves the outer pointer (the nested display's mouse) to `x`, `y`; the
  // motion seen, once it arrives.
  const auto mouseTo = [&](std::int16_t x, std::int16_t y) -> std::optional<NativeEvent> {
    const auto before = record.of(NativeEvent::kMouseMoved).size();
    moveTo(x, y);
    if (!waitUntil([&] { return record.of(NativeEvent::kMouseMoved).size() > before; })) return std::nullopt;
    return record.of(NativeEvent::kMouseMoved).back();
  };
  const auto setWanted = [&](bool wanted) {
    std::promise<void> done;
    ASSERT_TRUE((*loop)->post([&] {
      (*loop)->setPositionsWanted(wanted);
      done.set_value();
    }));
    done.get_future().wait();
  };

  // Found to report positions while they are wanted.
  ASSERT_TRUE(mouseTo(200, 200));
  auto moved = mouseTo(210, 200);
  ASSERT_TRUE(moved);
  const NativePoint known = innerPointer();
  EXPECT_EQ(moved->location, known);
  EXPECT_EQ(moved->doubleValue(Field::mouseDeltaX), 10);

  setWanted(false);
  moved = mouseTo(230, 205);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->location, known);
  EXPECT_NE(innerPointer(), known);
  EXPECT_EQ(moved->doubleValue(Field::mouseDeltaX), 20);
  EXPECT_EQ(moved->doubleValue(Field::mouseDeltaY), 5);

  // Injected motion on the nested display carries where it went.
  XClient injector(nested.name());
  const auto before = record.of(NativeEvent::kMouseMoved).size();
  xcb_test_fake_input(injector.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, injector.root(), 300, 300, 0);
  injector.sync();
  ASSERT_TRUE(waitUntil([&] { return record.of(NativeEvent::kMouseMoved).size() > before; }));
  EXPECT_EQ(record.of(NativeEvent::kMouseMoved).back().location, (NativePoint{300, 300}));

  setWanted(true);
  moved = mouseTo(240, 215);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->location, innerPointer());
  EXPECT_EQ(moved->doubleValue(Field::mouseDeltaX), 10);
  loop->reset();
}

// A display whose pointer is driven from elsewhere (XTEST here) costs the
// tap nothing per injected move while that motion is not wanted: it is left
// out; injected keys still arrive, and motion wanted again carries where the
// pointer went.
TEST_F(InputTapXcbTest, InjectedMotionIsLeftOutOnlyWhileItIsNotWanted) {
  TapRecord record;
  auto loop = running(record);
  ASSERT_TRUE(loop);
  const auto setWanted = [&](bool wanted) {
    std::promise<void> done;
    ASSERT_TRUE(loop->post([&] {
      loop->setInjectedMotionWanted(wanted);
      done.set_value();
    }));
    done.get_future().wait();
  };
  moveTo(50, 50);
  settle(record);
  ASSERT_FALSE(record.of(NativeEvent::kMouseMoved).empty());

  setWanted(false);
  record.clear();
  moveTo(100, 120);
  moveTo(110, 130);
  settle(record);
  EXPECT_TRUE(record.of(NativeEvent::kMouseMoved).empty());
  EXPECT_EQ(record.of(NativeEvent::kKeyDown).size(), 1u);

  setWanted(true);
  moveTo(150, 160);
  settle(record);
  const auto moved = record.of(NativeEvent::kMouseMoved);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved.back().location, (NativePoint{150, 160}));
  EXPECT_EQ(moved.back().integerValue(Field::sourceUserData), NativeEvent::kInjectedTag);
}

TEST_F(InputTapXcbTest, WarpsProduceNoEventAndStateIsRead) {
  TapRecord record;
  auto loop = running(record);
  auto presentation = CursorPresentationXcb::make(displayName());
  ASSERT_TRUE(presentation.has_value());
  ASSERT_TRUE((*presentation)->warp({400, 300}));
  ASSERT_TRUE((*presentation)->placeLocal({410, 310}));
  EXPECT_EQ(tap_->pointerLocation(), (NativePoint{410, 310}));
  key(kXShiftL, true);
  button(1, true);
  EXPECT_EQ(tap_->inputState(),
            (InputTap::InputState{F::kShift | F::kDeviceLeftShift, {VirtualKey::kShift}, {MouseButton::kLeft}}));
  button(1, false);
  key(kXShiftL, false);
  settle(record);
  EXPECT_TRUE(record.of(NativeEvent::kMouseMoved).empty());
  EXPECT_TRUE(record.of(NativeEvent::kLeftMouseDragged).empty());
}

TEST_F(InputTapXcbTest, TheDisplaysLossEndsTheLoop) {
  TapRecord record;
  auto loop = running(record);
  ASSERT_TRUE(loop->setMode(Mode::swallow));
  mover_.reset();
  observer_.reset();
  display().end();
  ASSERT_TRUE(waitUntil([&] { return record.log().size() == 2; }));
  EXPECT_EQ(record.log(), (std::vector<std::string>{"started", "lost"}));
  EXPECT_FALSE(tap_->pointerLocation().has_value());
  EXPECT_FALSE(tap_->inputState().has_value());
  loop.reset();
  EXPECT_EQ(record.log().size(), 2u);
}

TEST_F(InputTapXcbTest, AHeldCursorStaysWhileTheMouseStillMovesIt) {
  auto made = CursorPresentationXcb::make(displayName());
  ASSERT_TRUE(made.has_value());
  auto presentation = std::move(*made);
  TapRecord record;
  auto loop = running(record);
  moveTo(500, 400);
  settle(record);
  ASSERT_TRUE(presentation->hide());
  ASSERT_TRUE(presentation->associate(false));
  EXPECT_TRUE(presentation->associate(false));
  record.clear();
  moveTo(560, 380);
  settle(record);
  // The motion arrived; the pointer stayed where it was held.
  ASSERT_EQ(record.of(NativeEvent::kMouseMoved).size(), 1u);
  EXPECT_EQ(record.of(NativeEvent::kMouseMoved)[0].integerValue(Field::mouseDeltaX), 60);
  EXPECT_EQ(pointerSeenByOthers(), (NativePoint{500, 400}));
  // A warp moves a held cursor, which then stays at its new place.
  ASSERT_TRUE(presentation->warp({200, 100}));
  moveTo(700, 700);
  settle(record);
  EXPECT_EQ(pointerSeenByOthers(), (NativePoint{200, 100}));

  // A swallowing tap and a held cursor are one grab; letting either go
  // keeps the other.
  ASSERT_TRUE(loop->setMode(Mode::swallow));
  ASSERT_TRUE(presentation->associate(true));
  moveTo(250, 150);
  settle(record);
  EXPECT_EQ(pointerSeenByOthers(), (NativePoint{250, 150}));
  observer_->clear();
  button(1, true);
  button(1, false);
  settle(record);
  EXPECT_TRUE(observer_->only({XCB_INPUT_BUTTON_PRESS}).empty());
  ASSERT_TRUE(presentation->associate(false));
  ASSERT_TRUE(loop->setMode(Mode::observe));
  moveTo(600, 600);
  settle(record);
  EXPECT_EQ(pointerSeenByOthers(), (NativePoint{250, 150}));
  presentation->show();
  presentation->show();  // no hide outstanding: nothing

  // Destroyed, the presentation lets the cursor go.
  presentation.reset();
  moveTo(20, 30);
  EXPECT_EQ(pointerSeenByOthers(), (NativePoint{20, 30}));
  observer_->clear();
  button(1, true);
  button(1, false);
  EXPECT_EQ(observer_->waitFor(2, {XCB_INPUT_BUTTON_PRESS, XCB_INPUT_BUTTON_RELEASE}).size(), 2u);
}

}  // namespace
}  // namespace quandrel::platform
