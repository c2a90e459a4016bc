#include "platform/linux/dbus/power_helper_link_sdbus.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/testing/dbus_mock.h"
#include "platform/queued_power_helper_link.h"
#include "powerprotocol/closed_lid_power_identity.h"
#include "runtime/main_queue.h"

// PowerHelperLinkSdbus against a private bus daemon (the "system" bus) with
// the helper, systemd and logind stood in by python3-dbusmock objects.

namespace quandrel::platform {
namespace {

using Clock = std::chrono::steady_clock;
using Registration = PowerHelperLink::Registration;
using testing::waitUntil;

const std::string kHelper(ClosedLidPowerIdentity::service);
// A reply that came and carries no answer: the request failed.
const std::optional<std::optional<bool>> kFailed(std::in_place, std::nullopt);
const std::string kHelperPath(ClosedLidPowerIdentity::kObjectPath);
// The mock helper's answer follows its mode: "grant", "refuse", "slow" (a
// grant after 2 s) or "error".
constexpr const char* kSetEnabled =
    "m = getattr(self, 'mode', 'grant')\n"
    "if m == 'slow': time.sleep(2)\n"
    "if m == 'error': raise dbus.exceptions.DBusException('no', name='org.freedesktop.DBus.Error.AccessDenied')\n"
    "ret = m != 'refuse'\n";
// The mock systemd's unit file state: "missing" and "broken" answer with errors.
constexpr const char* kGetUnitFileState =
    "s = getattr(self, 'state', 'static')\n"
    "if s == 'missing': raise dbus.exceptions.DBusException('no', name='org.freedesktop.systemd1.NoSuchUnit')\n"
    "if s == 'broken': raise dbus.exceptions.DBusException('no', name='org.freedesktop.DBus.Error.Failed')\n"
    "ret = s\n";

class PowerHelperLinkSdbusTest : public testing::PrivateBusTest {
protected:
  // The test's processes run as the test's user, root where the tests run:
  // the product's own demand then.
  PowerHelperLinkSdbus::Options options() {
    return {.busAddress = address(), .owner = ::geteuid(), .replyDeadline = 1,
            .initialWait = std::chrono::milliseconds(2000), .registrationWait = std::chrono::milliseconds(2000)};
  }

  std::unique_ptr<PowerHelperLink> link(PowerHelperLinkSdbus::Options options) {
    return std::make_unique<QueuedPowerHelperLink>(PowerHelperLinkSdbus::make(std::move(options)), queue_);
  }
  std::unique_ptr<PowerHelperLink> link() { return link(options()); }

  std::unique_ptr<testing::DbusMockService> startHelper(const std::string& mode = "grant") {
    auto helper = startMock(kHelper, kHelperPath, kHelper);
    if (!helper->problem().empty()) return helper;
    EXPECT_TRUE(helper->mock("AddMethod", {DbusValue::string(""), DbusValue::string("setEnabled"),
                                           DbusValue::string("b"), DbusValue::string("b"),
                                           DbusValue::string(kSetEnabled)}));
    EXPECT_TRUE(helper->mock("AddMethod", {DbusValue::string(""), DbusValue::string("SetMode"), DbusValue::string("s"),
                                           DbusValue::string(""), DbusValue::string("self.mode = args[0]")}));
    setMode(mode);
    return helper;
  }
  void setMode(const std::string& mode) {
    testing::TestBusClient client(address());
    EXPECT_TRUE(client.call(kHelper, kHelperPath, kHelper, "SetMode", {DbusValue::string(mode)}));
  }
  // How many setEnabled calls reached the mock helper.
  std::size_t helperCalls(testing::DbusMockService& helper) {
    auto calls = helper.mock("GetMethodCalls", {DbusValue::string("setEnabled")});
    return calls && calls->size() == 1 ? calls->front().items().size() : 0;
  }

  std::unique_ptr<testing::DbusMockService> startSystemd(const std::string& state) {
    auto systemd = startMock(PowerHelperLinkSdbus::kSystemd, PowerHelperLinkSdbus::kSystemdPath,
                             PowerHelperLinkSdbus::kSystemdManager);
    if (!systemd->problem().empty()) return systemd;
    EXPECT_TRUE(systemd->mock("AddMethod", {DbusValue::string(""), DbusValue::string("GetUnitFileState"),
                                            DbusValue::string("s"), DbusValue::string("s"),
                                            DbusValue::string(kGetUnitFileState)}));
    EXPECT_TRUE(systemd->mock("AddMethod", {DbusValue::string(""), DbusValue::string("SetState"),
                                            DbusValue::string("s"), DbusValue::string(""),
                                            DbusValue::string("self.state = args[0]")}));
    setState(state);
    return systemd;
  }
  void setState(const std::string& state) {
    testing::TestBusClient client(address());
    EXPECT_TRUE(client.call(PowerHelperLinkSdbus::kSystemd, PowerHelperLinkSdbus::kSystemdPath,
                            PowerHelperLinkSdbus::kSystemdManager, "SetState", {DbusValue::string(state)}));
  }
  std::unique_ptr<testing::DbusMockService> startLogind() {
    return startMock(PowerHelperLinkSdbus::kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager");
  }

  // The reply to one request, or nothing at all when none came in `seconds`.
  std::optional<std::optional<bool>> ask(PowerHelperLink::Connection& connection, bool enabled, double seconds = 8) {
    std::optional<std::optional<bool>> answer;
    connection.setEnabled(enabled, [&](std::optional<bool> granted) {
      EXPECT_TRUE(queue_.isCurrent());
      answer = granted;
    });
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!answer && Clock::now() < until) queue_.waitAndDrain(0.05);
    return answer;
  }
  bool drainUntil(const std::function<bool()>& done) {
    return waitUntil([&] {
      queue_.drain();
      return done();
    });
  }

  DrainableMainQueue queue_;
};

TEST_F(PowerHelperLinkSdbusTest, TheHelpersAnswersComeBackOnTheQueue) {
  auto helper = startHelper();
  ASSERT_TRUE(helper->problem().empty());
  auto power = link();
  auto connection = power->connect(nullptr);
  EXPECT_EQ(ask(*connection, true), std::optional<bool>(true));
  setMode("refuse");
  EXPECT_EQ(ask(*connection, true), std::optional<bool>(false));
  EXPECT_EQ(ask(*connection, false), std::optional<bool>(false));
  EXPECT_EQ(helperCalls(*helper), 3u);
}

TEST_F(PowerHelperLinkSdbusTest, AnErrorOrNoAnswerWithinTheDeadlineIsNoAnswer) {
  auto helper = startHelper("error");
  ASSERT_TRUE(helper->problem().empty());
  auto power = link();
  auto connection = power->connect(nullptr);
  EXPECT_EQ(ask(*connection, true), kFailed);

  // The grant comes after the deadline: the request has failed by then.
  setMode("slow");
  EXPECT_EQ(ask(*connection, true), kFailed);
}

TEST_F(PowerHelperLinkSdbusTest, AHelperOwnedBySomeoneElseIsSentNothing) {
  auto helper = startHelper();
  ASSERT_TRUE(helper->problem().empty());
  auto options = this->options();
  options.owner = ::geteuid() + 4242;  // the helper's owner (this test's user) is not the one demanded
  auto power = link(options);
  auto connection = power->connect(nullptr);
  EXPECT_EQ(ask(*connection, true), kFailed);
  EXPECT_EQ(helperCalls(*helper), 0u);
}

TEST_F(PowerHelperLinkSdbusTest, WithoutAHelperOnTheBusARequestFails) {
  auto power = link();
  auto connection = power->connect(nullptr);
  EXPECT_EQ(ask(*connection, true), kFailed);
}

TEST_F(PowerHelperLinkSdbusTest, TheConnectionIsInvalidatedWhenTheHelperLeaves) {
  auto helper = startHelper();
  ASSERT_TRUE(helper->problem().empty());
  auto power = link();
  int invalidations = 0;
  auto connection = power->connect([&] { ++invalidations; });
  ASSERT_EQ(ask(*connection, true), std::optional<bool>(true));
  EXPECT_EQ(invalidations, 0);

  helper.reset();
  EXPECT_TRUE(drainUntil([&] { return invalidations == 1; }));
  // A helper back under the name is not trusted on this connection.
  auto again = startHelper();
  EXPECT_EQ(ask(*connection, true), kFailed);
  EXPECT_EQ(helperCalls(*again), 0u);
  EXPECT_EQ(invalidations, 1);
  // A new connection checks the new owner.
  auto fresh = power->connect(nullptr);
  EXPECT_EQ(ask(*fresh, true), std::optional<bool>(true));
}

TEST_F(PowerHelperLinkSdbusTest, TheConnectionIsInvalidatedWhenTheBusGoes) {
  auto helper = startHelper();
  ASSERT_TRUE(helper->problem().empty());
  auto power = link();
  int invalidations = 0;
  auto connection = power->connect([&] { ++invalidations; });
  ASSERT_EQ(ask(*connection, true), std::optional<bool>(true));
  stopBus();
  EXPECT_TRUE(drainUntil([&] { return invalidations == 1; }));
  EXPECT_EQ(ask(*connection, true), kFailed);
}

TEST_F(PowerHelperLinkSdbusTest, RegistrationFollowsSystemdsUnitFileState) {
  auto systemd = startSystemd("static");
  auto logind = startLogind();
  ASSERT_TRUE(systemd->problem().empty() && logind->problem().empty());
  auto power = link();
  EXPECT_TRUE(power->supported());
  const std::pair<const char*, Registration> cases[] = {
      {"static", Registration::enabled},          {"enabled", Registration::enabled},
      {"disabled", Registration::enabled},        {"masked", Registration::requiresApproval},
      {"masked-runtime", Registration::requiresApproval}, {"missing", Registration::notRegistered},
      {"broken", Registration::notFound},         {"bad", Registration::notFound},
  };
  for (const auto& [state, registration] : cases) {
    setState(state);
    EXPECT_EQ(power->registration(), registration) << state;
  }
  systemd.reset();
  EXPECT_EQ(power->registration(), Registration::notFound) << "systemd gone";
}

TEST_F(PowerHelperLinkSdbusTest, SupportedOnlyWithSystemdAndLogind) {
  EXPECT_FALSE(link()->supported()) << "neither";
  auto systemd = startSystemd("static");
  ASSERT_TRUE(systemd->problem().empty());
  EXPECT_FALSE(link()->supported()) << "no logind";
  auto logind = startLogind();
  ASSERT_TRUE(logind->problem().empty());
  EXPECT_TRUE(link()->supported());

  auto options = this->options();
  options.busAddress = "unix:path=" + (folder() / "nothing-here").string();
  options.initialWait = std::chrono::milliseconds(300);
  EXPECT_FALSE(link(options)->supported()) << "no bus";
}

// The power helper program's test build on the private bus, with a settings
// tool that keeps the sleep targets' state in a file and fixture power and
// thermal folders: the lease is granted, and ends with the connection.
constexpr const char* kSettingsTool = R"(#!/bin/sh
dir='@DIR@'
case "$1" in
  show)
    state=$(cat "$dir/unit-state")
    for unit in sleep.target suspend.target hibernate.target hybrid-sleep.target; do
      printf 'Id=%s\nUnitFileState=%s\n\n' "$unit" "$state"
    done ;;
  --runtime)
    case "$2" in
      mask) echo masked-runtime > "$dir/unit-state" ;;
      unmask) echo static > "$dir/unit-state" ;;
      *) exit 1 ;;
    esac ;;
  *) exit 1 ;;
esac
)";

TEST_F(PowerHelperLinkSdbusTest, TheHelperProgramGrantsALeaseThatEndsWithTheConnection) {
  const auto dir = folder();
  auto tool = std::string(kSettingsTool);
  tool.replace(tool.find("@DIR@"), 5, dir.string());
  testing::writeTextFile(dir / "tool", tool);
  std::filesystem::permissions(dir / "tool", std::filesystem::perms::owner_all);
  testing::writeTextFile(dir / "unit-state", "static\n");
  std::filesystem::create_directories(dir / "sys/power_supply/AC");
  std::filesystem::create_directories(dir / "sys/thermal/thermal_zone0");
  testing::writeTextFile(dir / "sys/power_supply/AC/type", "Mains\n");
  testing::writeTextFile(dir / "sys/power_supply/AC/online", "1\n");
  testing::writeTextFile(dir / "sys/thermal/thermal_zone0/trip_point_0_type", "passive\n");
  testing::writeTextFile(dir / "sys/thermal/thermal_zone0/trip_point_0_temp", "90000\n");
  testing::writeTextFile(dir / "sys/thermal/thermal_zone0/temp", "45000\n");
  std::filesystem::create_directory(dir / "state");
  std::filesystem::permissions(dir / "state", std::filesystem::perms::owner_all);

  testing::ChildProcess helper({QUANDREL_POWER_HELPER_FOR_TESTS_PATH, "--bus-address=" + address(),
                                "--state-directory=" + (dir / "state").string(),
                                "--settings-tool=" + (dir / "tool").string(),
                                "--power-supply-root=" + (dir / "sys/power_supply").string(),
                                "--thermal-root=" + (dir / "sys/thermal").string(),
                                "--allowed-caller=" + std::filesystem::read_symlink("/proc/self/exe").string(),
                                ::geteuid() == 0 ? "--allow-root-callers" : "--allow-non-root"},
                               dir / "helper.log");
  testing::TestBusClient client(address());
  ASSERT_TRUE(waitUntil([&] { return client.owner(kHelper).has_value() || !helper.running(); }) && helper.running())
      << testing::readTextFile(dir / "helper.log");
  auto sleepState = [&] { return testing::readTextFile(dir / "unit-state"); };

  auto power = link();
  auto connection = power->connect(nullptr);
  EXPECT_EQ(ask(*connection, true), std::optional<bool>(true));
  EXPECT_EQ(sleepState(), "masked-runtime\n");
  EXPECT_EQ(ask(*connection, true), std::optional<bool>(true)) << "renewed";
  connection.reset();
  EXPECT_TRUE(waitUntil([&] { return sleepState() == "static\n"; })) << "the lease ends with its connection";
}

}  // namespace
}  // namespace quandrel::platform
