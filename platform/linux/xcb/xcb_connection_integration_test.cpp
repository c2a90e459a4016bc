#include "platform/linux/xcb/xcb_connection.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/testing/x_display_test.h"

// The connection core against a virtual X server of the test's own.

namespace quandrel::platform {
namespace {

using testing::waitUntil;
using testing::XClient;

constexpr const char* kProbeProperty = "QUANDREL_PROBE";

// Records what the pump tells it; selects property changes on the root
// window of every link it is given.
class Recorder final : public XcbConnection::Participant {
public:
  void connected(XcbLink& link) override {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(link.get(), link.root(), XCB_CW_EVENT_MASK, &mask);
    (void)link.flush();
    std::lock_guard lock(mutex_);
    ++connections_;
    pumpThread_ = std::this_thread::get_id();
  }
  void event(XcbLink&, const xcb_generic_event_t& event) override {
    std::lock_guard lock(mutex_);
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) properties_.push_back(reinterpret_cast<const xcb_property_notify_event_t&>(event).atom);
    if (type == 0) errors_.push_back(reinterpret_cast<const xcb_generic_error_t&>(event).error_code);
    if (std::this_thread::get_id() != pumpThread_) offThread_ = true;
  }
  void disconnected() override {
    std::lock_guard lock(mutex_);
    ++disconnections_;
  }

  int connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  int disconnections() {
    std::lock_guard lock(mutex_);
    return disconnections_;
  }
  bool sawProperty(xcb_atom_t atom) {
    std::lock_guard lock(mutex_);
    return std::find(properties_.begin(), properties_.end(), atom) != properties_.end();
  }
  std::vector<std::uint8_t> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  bool offThread() {
    std::lock_guard lock(mutex_);
    return offThread_;
  }

private:
  std::mutex mutex_;
  int connections_ = 0;
  int disconnections_ = 0;
  std::thread::id pumpThread_;
  std::vector<xcb_atom_t> properties_;
  std::vector<std::uint8_t> errors_;
  bool offThread_ = false;
};

class XcbConnectionTest : public testing::XDisplayTest {
protected:
  std::shared_ptr<XcbConnection> connect() {
    auto made = XcbConnection::open(displayName(), "xcb-test");
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().reason);
    return made ? *made : nullptr;
  }
};

TEST_F(XcbConnectionTest, ParticipantsSeeEventsOnThePumpThreadAndShareTheServersAtoms) {
  auto connection = connect();
  ASSERT_TRUE(connection);
  Recorder recorder;
  auto registration = connection->addParticipant(recorder);
  ASSERT_TRUE(waitUntil([&] { return recorder.connections() == 1; }));

  XClient other(displayName());
  ASSERT_TRUE(other.ok());
  auto atom = connection->link()->atom(kProbeProperty);
  ASSERT_TRUE(atom.has_value());
  EXPECT_EQ(*atom, other.atom(kProbeProperty));
  // Cached: the same answer without asking the server again.
  EXPECT_EQ(connection->link()->atom(kProbeProperty), atom);

  other.setRootProperty(kProbeProperty, "one");
  EXPECT_TRUE(waitUntil([&] { return recorder.sawProperty(*atom); }));
  EXPECT_FALSE(recorder.offThread());
}

// Once, after its first burst, changes a property itself and waits for a
// reply on the pump thread: the change's event is read off the socket by
// that wait and queued inside xcb, where no poll of the socket sees it.
class ReplyWaiter final : public XcbConnection::Participant {
public:
  explicit ReplyWaiter(Recorder& recorder) : recorder_(recorder) {}

  void connected(XcbLink& link) override { recorder_.connected(link); }
  void event(XcbLink& link, const xcb_generic_event_t& event) override { recorder_.event(link, event); }
  void drained(XcbLink& link) override {
    if (std::exchange(waited_, true)) return;
    auto atom = link.atom("QUANDREL_WAITED");
    if (!atom) return;
    const char value = '1';
    xcb_change_property(link.get(), XCB_PROP_MODE_REPLACE, link.root(), *atom, XCB_ATOM_STRING, 8, 1, &value);
    (void)link.reply(xcb_get_input_focus(link.get()), xcb_get_input_focus_reply);
  }

private:
  Recorder& recorder_;
  bool waited_ = false;
};

// Events read while a participant waited for a reply on the pump thread are
// handed on before the pump waits on the socket again.
TEST_F(XcbConnectionTest, EventsReadDuringAWaitForAReplyAreHandedOnAtOnce) {
  auto connection = connect();
  ASSERT_TRUE(connection);
  Recorder recorder;
  ReplyWaiter waiter(recorder);
  auto registration = connection->addParticipant(waiter);
  ASSERT_TRUE(waitUntil([&] { return recorder.connections() == 1; }));
  auto waited = connection->link()->atom("QUANDREL_WAITED");
  ASSERT_TRUE(waited.has_value());

  XClient other(displayName());
  ASSERT_TRUE(other.ok());
  other.setRootProperty(kProbeProperty, "one");
  // Nothing else reaches the socket: only the events xcb queued remain.
  EXPECT_TRUE(waitUntil([&] { return recorder.sawProperty(*waited); }));
}

// Every thread of this process on one core for the object's life (the
// pump's too), given back to the cores it had after.
class OneCore {
public:
  OneCore() {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &before_)) continue;
      CPU_SET(cpu, &one);
      break;
    }
    forEachThread(one);
  }
  ~OneCore() { forEachThread(before_); }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

private:
  static void forEachThread(const cpu_set_t& cpus) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      sched_setaffinity(std::stoi(task.path().filename().string()), sizeof cpus, &cpus);
    }
  }
  cpu_set_t before_;
};

double cpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// While another thread waits for a reply, the pump leaves the socket to it
// instead of polling a socket that stays readable until that thread runs.
// Both share one core here and the waiting thread has the lowest priority:
// a pump that spun would take the core for most of each wait.
TEST_F(XcbConnectionTest, ThePumpLeavesTheCoreToAThreadWaitingForAReply) {
  auto connection = connect();
  ASSERT_TRUE(connection);
  auto link = connection->link();
  ASSERT_TRUE(link);

  const OneCore oneCore;
  double waiterSeconds = 0;
  int answered = 0;
  const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto wallBefore = std::chrono::steady_clock::now();
  std::thread waiter([&] {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    const double before = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < 20; ++i) {
      if (link->reply(xcb_get_input_focus(link->get()), xcb_get_input_focus_reply)) ++answered;
    }
    waiterSeconds = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
  });
  waiter.join();
  const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double othersSeconds = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore - waiterSeconds;
  EXPECT_EQ(answered, 20);
  // Waking for each answer costs the pump about what the waiting costs the
  // waiter; spinning costs it a multiple.
  EXPECT_LT(othersSeconds, 10 * waiterSeconds) << "the other threads took " << othersSeconds << " s of CPU, the waiter "
                                               << waiterSeconds << " s, in " << wallSeconds << " s";
}

TEST_F(XcbConnectionTest, RefusedRequestsBecomeTypedErrorsAndTheConnectionLivesOn) {
  auto connection = connect();
  ASSERT_TRUE(connection);
  Recorder recorder;
  auto registration = connection->addParticipant(recorder);
  ASSERT_TRUE(waitUntil([&] { return recorder.connections() == 1; }));
  auto link = connection->link();
  const xcb_window_t noWindow = 0x7ffffff0;
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;

  // Checked: the caller gets the error.
  auto checked = link->check(xcb_change_window_attributes_checked(link->get(), noWindow, XCB_CW_EVENT_MASK, &mask));
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().kind, XcbError::Kind::protocol);
  EXPECT_EQ(checked.error().code, XCB_WINDOW);
  EXPECT_EQ(checked.error().majorOpcode, XCB_CHANGE_WINDOW_ATTRIBUTES);
  EXPECT_FALSE(checked.error().connectionLost());

  // A reply that ends in an error.
  auto geometry = link->reply(xcb_get_geometry(link->get(), noWindow), xcb_get_geometry_reply);
  ASSERT_FALSE(geometry.has_value());
  EXPECT_EQ(geometry.error().code, XCB_DRAWABLE);

  // Unchecked: the pump hands it on as an event.
  xcb_change_window_attributes(link->get(), noWindow, XCB_CW_EVENT_MASK, &mask);
  ASSERT_TRUE(link->flush().has_value());
  EXPECT_TRUE(waitUntil([&] { return !recorder.errors().empty(); }));
  EXPECT_EQ(recorder.errors().front(), XCB_WINDOW);

  EXPECT_TRUE(link->alive().has_value());
  EXPECT_TRUE(link->atom(kProbeProperty).has_value());
}

TEST_F(XcbConnectionTest, SurvivesTheDisplayGoingAwayAndConnectsAgainWhenItReturns) {
  auto connection = connect();
  ASSERT_TRUE(connection);
  Recorder recorder;
  auto registration = connection->addParticipant(recorder);
  ASSERT_TRUE(waitUntil([&] { return recorder.connections() == 1; }));
  auto held = connection->link();

  display().end();
  ASSERT_TRUE(waitUntil([&] { return recorder.disconnections() == 1; }));
  EXPECT_EQ(connection->link(), nullptr);
  auto missing = connection->linkOrError();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, PlatformError::Code::failed);
  // A link still held answers every request with the connection's error.
  EXPECT_FALSE(held->alive().has_value());
  auto atom = held->atom("QUANDREL_AFTER_THE_END");
  ASSERT_FALSE(atom.has_value());
  EXPECT_TRUE(atom.error().connectionLost());
  held.reset();

  ASSERT_TRUE(display().restart()) << testing::readTextFile(display().log());
  ASSERT_TRUE(waitUntil([&] { return recorder.connections() == 2; }));
  ASSERT_NE(connection->link(), nullptr);
  // The new link is set up again by its participant: events flow.
  XClient other(displayName());
  const xcb_atom_t probe = other.atom(kProbeProperty);
  other.setRootProperty(kProbeProperty, "two");
  EXPECT_TRUE(waitUntil([&] { return recorder.sawProperty(probe); }));
  EXPECT_EQ(recorder.disconnections(), 1);
}

TEST_F(XcbConnectionTest, AnEndedRegistrationHearsNothingMore) {
  auto connection = connect();
  ASSERT_TRUE(connection);
  Recorder kept;
  auto keptRegistration = connection->addParticipant(kept);
  auto ended = std::make_unique<Recorder>();
  auto endedRegistration = connection->addParticipant(*ended);
  ASSERT_TRUE(waitUntil([&] { return kept.connections() == 1 && ended->connections() == 1; }));

  // Ending it on this thread waits for a callback in progress; the
  // recorder may then go at once.
  endedRegistration.reset();
  ended.reset();
  XClient other(displayName());
  const xcb_atom_t probe = other.atom(kProbeProperty);
  other.setRootProperty(kProbeProperty, "three");
  EXPECT_TRUE(waitUntil([&] { return kept.sawProperty(probe); }));
}

// Ends its own registration and lets go of the last holder of the
// connection from within its event callback, on the pump thread.
class SelfEnding final : public XcbConnection::Participant {
public:
  void connected(XcbLink& link) override {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(link.get(), link.root(), XCB_CW_EVENT_MASK, &mask);
    (void)link.flush();
    ready = true;
  }
  void event(XcbLink&, const xcb_generic_event_t&) override {
    ++events;
    registration.reset();
    connection.reset();
  }

  std::shared_ptr<XcbConnection> connection;
  std::unique_ptr<XcbConnection::Registration> registration;
  std::atomic<bool> ready{false};
  std::atomic<int> events{0};
};

TEST_F(XcbConnectionTest, TheLastHolderMayLetGoWithinACallback) {
  auto self = std::make_shared<SelfEnding>();
  self->connection = connect();
  ASSERT_TRUE(self->connection);
  std::weak_ptr<XcbConnection> watched = self->connection;
  self->registration = self->connection->addParticipant(*self);
  ASSERT_TRUE(waitUntil([&] { return self->ready.load(); }));

  XClient other(displayName());
  other.setRootProperty(kProbeProperty, "four");
  ASSERT_TRUE(waitUntil([&] { return watched.expired(); }));
  other.setRootProperty(kProbeProperty, "five");
  other.sync();
  EXPECT_EQ(self->events.load(), 1);
}

TEST_F(XcbConnectionTest, OneSharedConnectionPerRoleAndDisplayWhileHeld) {
  auto first = XcbConnection::shared(XcbRole::input, displayName());
  auto second = XcbConnection::shared(XcbRole::input, displayName());
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(*first, *second);
  auto own = XcbConnection::open(displayName(), "xcb-own");
  ASSERT_TRUE(own.has_value());
  EXPECT_NE(*own, *first);

  std::weak_ptr<XcbConnection> old = *first;
  first->reset();
  second->reset();
  EXPECT_TRUE(old.expired());
  auto fresh = XcbConnection::shared(XcbRole::input, displayName());
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE((*fresh)->link(), nullptr);
}

TEST(XcbConnectionWithoutDisplay, AnUnreachableDisplayFailsAndNoDisplayIsUnavailable) {
  auto unreachable = XcbConnection::open(":9876", "xcb-none");
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_EQ(unreachable.error().code, PlatformError::Code::failed);

  const char* before = std::getenv("DISPLAY");
  const std::string saved = before == nullptr ? "" : before;
  ::unsetenv("DISPLAY");
  auto none = XcbConnection::shared(XcbRole::input);
  if (before != nullptr) ::setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().code, PlatformError::Code::unavailable);
}

}  // namespace
}  // namespace quandrel::platform
