#include "platform/linux/dbus/session_events_logind.h"

#include <atomic>

#include <gtest/gtest.h>

#include "platform/linux/testing/dbus_mock.h"

// SessionEventsLogind against a private bus daemon (the "system" bus) with
// logind stood in by python3-dbusmock's logind template.

namespace quandrel::platform {
namespace {

using testing::waitUntil;

constexpr const char* kSession = "c7";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c7";
constexpr std::chrono::milliseconds kNoNoticeWait{400};

class SessionEventsLogindTest : public testing::PrivateBusTest {
protected:
  void SetUp() override {
    PrivateBusTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    logind_ = testing::ChildProcess({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + address(), testing::kSystemPython, "-m",
                                     "dbusmock", "--system", "--template", "logind"},
                                    folder() / "logind.log");
    ASSERT_TRUE(waitUntil([&] { return client().owner(SessionEventsLogind::kService).has_value(); }))
        << testing::readTextFile(folder() / "logind.log");
    ASSERT_TRUE(client().call(SessionEventsLogind::kService, SessionEventsLogind::kManagerPath,
                              testing::DbusMockService::kMockInterface, "AddSession",
                              {DbusValue::string(kSession), DbusValue::string("seat0"), DbusValue::uint32(1000),
                               DbusValue::string("person"), DbusValue::boolean(true)}));
  }
  void TearDown() override {
    logind_ = {};
    PrivateBusTest::TearDown();
  }

  testing::TestBusClient& client() {
    if (!client_) client_.emplace(address());
    return *client_;
  }
  bool mock(const std::string& path, const std::string& member, const std::vector<DbusValue>& arguments) {
    return client()
        .call(SessionEventsLogind::kService, path, testing::DbusMockService::kMockInterface, member, arguments)
        .has_value();
  }
  bool prepareForSleep(bool starting) {
    return mock(SessionEventsLogind::kManagerPath, "EmitSignal",
                {DbusValue::string(SessionEventsLogind::kManagerInterface), DbusValue::string("PrepareForSleep"),
                 DbusValue::string("b"), DbusValue::array("v", {DbusValue::variant(DbusValue::boolean(starting))})});
  }
  bool setActive(bool active) {
    return mock(kSessionPath, "UpdateProperties",
                {DbusValue::string(SessionEventsLogind::kSessionInterface),
                 DbusValue::stringVariantDictionary({{"Active", DbusValue::boolean(active)}})});
  }

  // Waits until the watch follows both the sleep signal and the session (a
  // switch away and back is seen), then forgets what it saw meanwhile.
  bool untilReady() {
    const bool ready = waitUntil([&] { return setActive(false) && setActive(true) && switches_ > 0; });
    // The sleep signal is followed once the manager's owner is known.
    const bool sleeping = waitUntil([&] { return prepareForSleep(true) && sleeps_ > 0; });
    waitUntil([] { return false; }, std::chrono::milliseconds(100));  // let stray notices land
    sleeps_ = 0;
    switches_ = 0;
    return ready && sleeping;
  }

  std::unique_ptr<SessionEvents::Watch> watch(SessionEventsLogind& events) {
    auto made = events.watch({.willSleep = [this] { ++sleeps_; }, .resignedActive = [this] { ++switches_; }});
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : nullptr;
  }

  testing::ChildProcess logind_;
  std::optional<testing::TestBusClient> client_;
  std::atomic<int> sleeps_ = 0;
  std::atomic<int> switches_ = 0;
};

TEST_F(SessionEventsLogindTest, ReportsSleepAndThisSessionLosingTheSeat) {
  SessionEventsLogind events(DbusConnection::open(address()), kSession);
  auto watching = watch(events);
  ASSERT_TRUE(untilReady());

  ASSERT_TRUE(prepareForSleep(true));
  EXPECT_TRUE(waitUntil([&] { return sleeps_ == 1; }));
  ASSERT_TRUE(prepareForSleep(false));  // waking is no notice
  ASSERT_TRUE(setActive(false));
  EXPECT_TRUE(waitUntil([&] { return switches_ == 1; }));
  ASSERT_TRUE(setActive(true));  // coming back is no notice either
  EXPECT_FALSE(waitUntil([&] { return sleeps_ > 1 || switches_ > 1; }, kNoNoticeWait));

  watching.reset();
  ASSERT_TRUE(prepareForSleep(true));
  ASSERT_TRUE(setActive(false));
  EXPECT_FALSE(waitUntil([&] { return sleeps_ > 1 || switches_ > 1; }, kNoNoticeWait));
}

TEST_F(SessionEventsLogindTest, ASignalFromAnotherConnectionIsNoNotice) {
  SessionEventsLogind events(DbusConnection::open(address()), kSession);
  auto watching = watch(events);
  ASSERT_TRUE(untilReady());
  testing::TestBusClient forger(address());
  ASSERT_TRUE(forger.emitSignal(SessionEventsLogind::kManagerPath, SessionEventsLogind::kManagerInterface,
                                "PrepareForSleep", {DbusValue::boolean(true)}));
  EXPECT_FALSE(waitUntil([&] { return sleeps_ > 0; }, kNoNoticeWait));
}

// (A session object that logind does not have.)
TEST_F(SessionEventsLogindTest, AnUnknownSessionStillReportsSleep) {
  SessionEventsLogind events(DbusConnection::open(address()), "c99");
  auto watching = watch(events);
  EXPECT_TRUE(waitUntil([&] { return prepareForSleep(true) && sleeps_ > 0; }));
}

}  // namespace
}  // namespace quandrel::platform
