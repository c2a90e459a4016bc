#include "platform/linux/dbus/screen_environment_source_dbus.h"

#include <atomic>

#include <gtest/gtest.h>

#include "platform/linux/testing/dbus_mock.h"

// ScreenEnvironmentSourceDbus against a private bus daemon (the "system"
// bus) with UPower and logind stood in by python3-dbusmock's templates.

namespace quandrel::platform {
namespace {

using testing::waitUntil;
using Source = ScreenEnvironmentSourceDbus;

constexpr std::chrono::milliseconds kNoChangeWait{400};

class ScreenEnvironmentSourceDbusTest : public testing::PrivateBusTest {
protected:
  void SetUp() override {
    PrivateBusTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    client_.emplace(address());
  }
  void TearDown() override {
    upower_ = {};
    logind_ = {};
    client_.reset();
    PrivateBusTest::TearDown();
  }

  void startServices() {
    upower_ = startTemplate("upower", Source::kUpowerService);
    logind_ = startTemplate("logind", Source::kLogindService);
    ASSERT_TRUE(mock(Source::kLogindService, Source::kLogindPath, "AddProperties",
                     {DbusValue::string(Source::kLogindInterface),
                      DbusValue::stringVariantDictionary(
                          {{"BlockInhibited", DbusValue::string("handle-lid-switch:sleep")},
                           {"Docked", DbusValue::boolean(false)},
                           {"HandleLidSwitch", DbusValue::string("suspend")},
                           {"HandleLidSwitchExternalPower", DbusValue::string("ignore")},
                           {"HandleLidSwitchDocked", DbusValue::string("ignore")}})}));
  }

  bool mock(const std::string& service, const std::string& path, const std::string& member,
            const std::vector<DbusValue>& arguments) {
    auto reply = client_->call(service, path, testing::DbusMockService::kMockInterface, member, arguments);
    EXPECT_TRUE(reply.has_value()) << reply.error();
    return reply.has_value();
  }
  bool setUpower(const std::string& name, DbusValue value) {
    return mock(Source::kUpowerService, Source::kUpowerPath, "UpdateProperties",
                {DbusValue::string(Source::kUpowerInterface),
                 DbusValue::stringVariantDictionary({{name, std::move(value)}})});
  }
  bool prepareForSleep(bool starting) {
    return mock(Source::kLogindService, Source::kLogindPath, "EmitSignal",
                {DbusValue::string(Source::kLogindInterface), DbusValue::string("PrepareForSleep"),
                 DbusValue::string("b"), DbusValue::array("v", {DbusValue::variant(DbusValue::boolean(starting))})});
  }

  testing::ChildProcess upower_;
  testing::ChildProcess logind_;
  std::optional<testing::TestBusClient> client_;
};

TEST_F(ScreenEnvironmentSourceDbusTest, ReadsLidPowerAndSleepSettings) {
  ASSERT_NO_FATAL_FAILURE(startServices());
  Source source(DbusConnection::open(address()));
  ScreenEnvironmentReading expected;
  expected.lidPresent = true;
  expected.lidClosed = false;
  expected.onBattery = false;
  expected.sleepBlocked = true;
  expected.docked = false;
  expected.lidSwitchAction = "suspend";
  expected.lidSwitchActionExternalPower = "ignore";
  expected.lidSwitchActionDocked = "ignore";
  EXPECT_EQ(source.read(), expected);

  ASSERT_TRUE(setUpower("LidIsClosed", DbusValue::boolean(true)));
  ASSERT_TRUE(setUpower("OnBattery", DbusValue::boolean(true)));
  expected.lidClosed = true;
  expected.onBattery = true;
  EXPECT_EQ(source.read(), expected);
}

TEST_F(ScreenEnvironmentSourceDbusTest, AMissingServiceLeavesOnlyItsFieldsAbsent) {
  Source source(DbusConnection::open(address()));
  EXPECT_EQ(source.read(), ScreenEnvironmentReading{});

  upower_ = startTemplate("upower", Source::kUpowerService);
  const ScreenEnvironmentReading reading = source.read();
  EXPECT_EQ(reading.lidPresent, true);
  EXPECT_EQ(reading.onBattery, false);
  EXPECT_FALSE(reading.sleepBlocked || reading.docked || reading.lidSwitchAction);
}

TEST_F(ScreenEnvironmentSourceDbusTest, AnEventForEveryChangeAndWakeOfTheServicesOwners) {
  ASSERT_NO_FATAL_FAILURE(startServices());
  Source source(DbusConnection::open(address()));
  std::atomic<int> events = 0;
  auto watch = source.watch([&] { ++events; });
  ASSERT_TRUE(watch.has_value()) << watch.error().reason;
  // Both first readings arrive, and a wake is heard once logind's owner is known.
  ASSERT_TRUE(waitUntil([&] { return events >= 2; }));
  ASSERT_TRUE(waitUntil([&] {
    const int before = events;
    return prepareForSleep(false) && waitUntil([&] { return events > before; }, std::chrono::milliseconds(200));
  }));

  int before = events;
  ASSERT_TRUE(setUpower("LidIsClosed", DbusValue::boolean(true)));
  EXPECT_TRUE(waitUntil([&] { return events > before; }));

  before = events;
  ASSERT_TRUE(prepareForSleep(false));
  EXPECT_TRUE(waitUntil([&] { return events > before; }));

  // Going to sleep, and a wake forged by another connection, are no events.
  waitUntil([] { return false; }, std::chrono::milliseconds(100));
  before = events;
  ASSERT_TRUE(prepareForSleep(true));
  testing::TestBusClient forger(address());
  ASSERT_TRUE(forger.emitSignal(Source::kLogindPath, Source::kLogindInterface, "PrepareForSleep",
                                {DbusValue::boolean(false)}));
  EXPECT_FALSE(waitUntil([&] { return events > before; }, kNoChangeWait));

  watch->reset();
  ASSERT_TRUE(setUpower("LidIsClosed", DbusValue::boolean(false)));
  EXPECT_FALSE(waitUntil([&] { return events > before; }, kNoChangeWait));
}

}  // namespace
}  // namespace quandrel::platform
