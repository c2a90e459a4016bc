// The helper program's test build on a private bus started by the test, with
// a fake settings tool that records its arguments and fixture sysfs folders;
// and what the installed program does with the test build's settings. Nothing
// here touches the machine's own sleep setting.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "powerhelper/testing/temporary_directory.h"
#include "powerprotocol/closed_lid_power_client.h"

extern char** environ;

namespace quandrel {
namespace {

using testing::TemporaryDirectory;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

constexpr const char* kHelper = QUANDREL_POWER_HELPER_FOR_TESTS_PATH;
constexpr const char* kInstalledHelper = QUANDREL_POWER_HELPER_PATH;
constexpr const char* kPolicy = QUANDREL_POWER_POLICY_PATH;
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kShow =
    "show --property=Id,UnitFileState sleep.target suspend.target hibernate.target hybrid-sleep.target";
constexpr const char* kMask = "--runtime mask sleep.target suspend.target hibernate.target hybrid-sleep.target";
constexpr const char* kUnmask = "--runtime unmask sleep.target suspend.target hibernate.target hybrid-sleep.target";
constexpr int kNobody = 65534;
// Every setting of the test build.
constexpr const char* kTestSettings[] = {
    "--bus-address=",  "--state-directory=", "--settings-tool=",      "--power-supply-root=", "--thermal-root=",
    "--allowed-caller=", "--lease-seconds=", "--maintenance-interval=", "--allow-root-callers", "--allow-non-root",
};

// Records every call and keeps the four targets' state in "unit-state";
// a file "writes-fail" makes mask and unmask fail; while a file "hold"
// exists, each call waits after it is recorded.
constexpr const char* kFakeTool = R"(#!/bin/sh
dir='@DIR@'
echo "$*" >> "$dir/calls"
while [ -e "$dir/hold" ]; do sleep 0.01; done
case "$1" in
  show)
    state=$(cat "$dir/unit-state")
    for unit in sleep.target suspend.target hibernate.target hybrid-sleep.target; do
      printf 'Id=%s\nUnitFileState=%s\n\n' "$unit" "$state"
    done ;;
  --runtime)
    [ -e "$dir/writes-fail" ] && exit 1
    case "$2" in
      mask) echo masked-runtime > "$dir/unit-state" ;;
      unmask) echo static > "$dir/unit-state" ;;
      *) exit 1 ;;
    esac ;;
  *) exit 1 ;;
esac
)";

// Bus rules like the system bus's defaults, then the helper's installed policy.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=@DIR@/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>@DIR@/services</servicedir>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
  </policy>
  <include>@POLICY@</include>
@EXTRA@</busconfig>
)";

// Only root may own the name under the installed policy; a test run by an
// ordinary user lets the helper it starts own it too.
constexpr const char* kOrdinaryUserOwns =
    "  <policy context=\"default\"><allow own=\"com.brightwerks.Quandrel.power\"/></policy>\n";

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool eventually(const std::function<bool()>& condition, double seconds = 10) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

pid_t spawn(const std::vector<std::string>& arguments, int* output = nullptr) {
  std::vector<std::string> storage = arguments;
  std::vector<char*> argv;
  for (auto& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int ends[2] = {-1, -1};
  if (output) {
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  }
  pid_t pid = -1;
  int r = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    ::close(ends[1]);
    *output = ends[0];
  }
  return r == 0 ? pid : -1;
}

// The exit status, or nothing when the process did not end in time (it is then killed).
std::optional<int> waitForExit(pid_t pid, double seconds = 15);

// Runs a program to its end as an ordinary user: nobody when the test runs as root.
std::optional<int> runWithoutRoot(std::vector<std::string> arguments) {
  pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(126);
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return waitForExit(pid);
}

// The exit status, or nothing when the process did not end in time (it is then killed).
std::optional<int> waitForExit(pid_t pid, double seconds) {
  int status = 0;
  bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
  }
  if (!WIFEXITED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

class PowerHelperBus : public ::testing::Test {
protected:
  void SetUp() override {
    if (::access(kDbusDaemon, X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus)";
    std::filesystem::create_directory(folder_ / "services");
    folder_.write("bus.conf", replaceAll(replaceAll(replaceAll(kBusConfig, "@DIR@", folder_.path().string()),
                                                    "@POLICY@", kPolicy),
                                         "@EXTRA@", ::geteuid() == 0 ? "" : kOrdinaryUserOwns));
    int output = -1;
    bus_ = spawn({kDbusDaemon, "--config-file=" + (folder_ / "bus.conf").string(), "--nofork", "--print-address=1"},
                 &output);
    ASSERT_GT(bus_, 0);
    // The daemon prints its address once it listens.
    char buffer[512];
    ssize_t n = ::read(output, buffer, sizeof buffer);
    ::close(output);
    ASSERT_GT(n, 0) << "dbus-daemon did not start";
    address_ = "unix:path=" + (folder_ / "bus").string();

    folder_.write("tool", replaceAll(kFakeTool, "@DIR@", folder_.path().string()), 0755);
    folder_.write("unit-state", "static\n");
    folder_.write("sys/power_supply/AC/type", "Mains\n");
    folder_.write("sys/power_supply/BAT0/type", "Battery\n");
    folder_.write("sys/thermal/thermal_zone0/trip_point_0_type", "passive\n");
    folder_.write("sys/thermal/thermal_zone0/trip_point_0_temp", "90000\n");
    plugIn(true);
    setTemperature(45000);
  }

  void TearDown() override {
    if (helper_ > 0) stopHelper(SIGKILL);
    if (bus_ > 0) {
      ::kill(bus_, SIGTERM);
      waitForExit(bus_);
    }
  }

  void plugIn(bool online) { folder_.write("sys/power_supply/AC/online", online ? "1\n" : "0\n"); }
  void setTemperature(int millidegrees) {
    folder_.write("sys/thermal/thermal_zone0/temp", std::to_string(millidegrees) + "\n");
  }

  // The helper's command line: this test program is the allowed caller.
  std::vector<std::string> helperArguments(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{kHelper,
                                       "--bus-address=" + address_,
                                       "--state-directory=" + state().string(),
                                       "--settings-tool=" + (folder_ / "tool").string(),
                                       "--power-supply-root=" + (folder_ / "sys/power_supply").string(),
                                       "--thermal-root=" + (folder_ / "sys/thermal").string(),
                                       "--allowed-caller=" + std::filesystem::read_symlink("/proc/self/exe").string()};
    if (::geteuid() == 0) {
      arguments.push_back("--allow-root-callers");
    } else {
      arguments.push_back("--allow-non-root");
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  void startHelper(std::vector<std::string> arguments) {
    helper_ = spawn(arguments);
    ASSERT_GT(helper_, 0);
    ASSERT_TRUE(eventually([&] { return nameHasOwner(); })) << "the helper did not take its name";
  }
  void startHelper() { startHelper(helperArguments()); }

  std::optional<int> stopHelper(int signal) {
    ::kill(helper_, signal);
    auto status = waitForExit(helper_);
    helper_ = -1;
    return status;
  }

  std::optional<int> runToEnd(const std::vector<std::string>& arguments) {
    pid_t pid = spawn(arguments);
    EXPECT_GT(pid, 0);
    return waitForExit(pid);
  }

  std::unique_ptr<ClosedLidPowerClient> client(PeerRequirement helperRequirement = {.owner = ::geteuid()}) {
    auto made = ClosedLidPowerClient::connect({.busAddress = address_, .helperRequirement = helperRequirement});
    EXPECT_TRUE(made);
    return made;
  }

  // A raw connection to the private bus, for what the client API never sends.
  sd_bus* rawBus() {
    sd_bus* bus = nullptr;
    EXPECT_GE(sd_bus_new(&bus), 0);
    sd_bus_set_address(bus, address_.c_str());
    sd_bus_set_bus_client(bus, 1);
    EXPECT_GE(sd_bus_start(bus), 0);
    return bus;
  }

  bool nameHasOwner(const std::string& name = "com.brightwerks.Quandrel.power") {
    sd_bus* bus = rawBus();
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", nullptr, &reply, "s", name.c_str()) >= 0) {
      sd_bus_message_read(reply, "b", &owned);
    }
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return owned != 0;
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::string text = TemporaryDirectory::read(folder_ / "calls");
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
  long count(const char* call) const { return std::ranges::count(calls(), std::string(call)); }
  std::string unitState() const { return TemporaryDirectory::read(folder_ / "unit-state"); }
  bool sleepDisabled() const { return unitState() == "masked-runtime\n"; }
  std::filesystem::path state() const { return folder_ / "state"; }
  bool restoreFileExists() const { return std::filesystem::exists(state() / "restore.json"); }
  // The value is back, read back, and its saved copy deleted.
  bool restored() const {
    return !sleepDisabled() && !restoreFileExists() && !calls().empty() && calls().back() == kShow;
  }

  TemporaryDirectory folder_;
  std::string address_;
  pid_t bus_ = -1;
  pid_t helper_ = -1;
};

TEST_F(PowerHelperBus, LeasesAreGrantedRenewedAndTheLastReleaseRestores) {
  startHelper();
  auto first = client();
  auto second = client();
  ASSERT_EQ(first->setEnabled(true), true);
  EXPECT_TRUE(sleepDisabled());
  EXPECT_EQ(TemporaryDirectory::read(state() / "restore.json"), "0");
  EXPECT_EQ(calls(), (std::vector<std::string>{kShow, kMask, kShow}));

  EXPECT_EQ(first->setEnabled(true), true);
  EXPECT_EQ(second->setEnabled(true), true);
  EXPECT_EQ(count(kMask), 1);

  EXPECT_EQ(first->setEnabled(false), true);
  EXPECT_TRUE(sleepDisabled());
  EXPECT_EQ(count(kUnmask), 0);

  EXPECT_EQ(second->setEnabled(false), true);
  EXPECT_FALSE(sleepDisabled());
  EXPECT_EQ(count(kUnmask), 1);
  EXPECT_EQ(calls().back(), kShow);  // the restored value is read back
  EXPECT_FALSE(restoreFileExists());
  // A release without a lease is no error.
  EXPECT_EQ(second->setEnabled(false), true);
}

TEST_F(PowerHelperBus, ALeaseEndsWhenItsCallerLeavesTheBus) {
  startHelper();
  auto holder = client();
  auto other = client();
  ASSERT_EQ(holder->setEnabled(true), true);
  ASSERT_EQ(other->setEnabled(true), true);
  other.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(sleepDisabled());
  holder.reset();
  EXPECT_TRUE(eventually([&] { return restored(); }, 5));
  EXPECT_EQ(count(kUnmask), 1);
}

TEST_F(PowerHelperBus, ALeaseThatIsNotRenewedExpires) {
  startHelper(helperArguments({"--lease-seconds=1", "--maintenance-interval=0.2"}));
  auto holder = client();
  auto started = Clock::now();
  ASSERT_EQ(holder->setEnabled(true), true);
  EXPECT_TRUE(eventually([&] { return restored(); }, 10));
  EXPECT_GE(Clock::now() - started, std::chrono::seconds(1));
  // The caller is still there and may ask again.
  EXPECT_EQ(holder->setEnabled(true), true);
}

TEST_F(PowerHelperBus, TerminationPutsTheSettingBack) {
  startHelper();
  auto holder = client();
  ASSERT_EQ(holder->setEnabled(true), true);
  EXPECT_EQ(stopHelper(SIGTERM), 0);
  EXPECT_FALSE(sleepDisabled());
  EXPECT_FALSE(restoreFileExists());
}

TEST_F(PowerHelperBus, AFailedRestoreAtTerminationIsLeftForRecovery) {
  startHelper();
  auto holder = client();
  ASSERT_EQ(holder->setEnabled(true), true);
  folder_.write("writes-fail", "");
  EXPECT_EQ(stopHelper(SIGINT), 1);
  EXPECT_TRUE(sleepDisabled());
  EXPECT_TRUE(restoreFileExists());

  EXPECT_EQ(runToEnd(helperArguments({"--recover"})), 1);
  std::filesystem::remove(folder_ / "writes-fail");
  EXPECT_EQ(runToEnd(helperArguments({"--recover"})), 0);
  EXPECT_FALSE(sleepDisabled());
  EXPECT_FALSE(restoreFileExists());
}

TEST_F(PowerHelperBus, ACrashIsRecoveredByRecoverOrByTheNextStart) {
  startHelper();
  ASSERT_EQ(client()->setEnabled(true), true);
  EXPECT_EQ(stopHelper(SIGKILL), 128 + SIGKILL);
  EXPECT_TRUE(sleepDisabled());
  EXPECT_EQ(TemporaryDirectory::read(state() / "restore.json"), "0");
  EXPECT_EQ(runToEnd(helperArguments({"--recover"})), 0);
  EXPECT_FALSE(sleepDisabled());
  EXPECT_FALSE(restoreFileExists());
  // With nothing left over, recovery has nothing to do.
  EXPECT_EQ(runToEnd(helperArguments({"--recover"})), 0);

  startHelper();
  ASSERT_EQ(client()->setEnabled(true), true);
  stopHelper(SIGKILL);
  ASSERT_TRUE(sleepDisabled());
  // The restart puts the value back before it serves anybody.
  startHelper();
  EXPECT_FALSE(sleepDisabled());
  EXPECT_FALSE(restoreFileExists());
  EXPECT_EQ(client()->setEnabled(true), true);
}

TEST_F(PowerHelperBus, AnUnsafeMachineIsRefusedAndEndsHeldLeases) {
  startHelper(helperArguments({"--maintenance-interval=0.2"}));
  auto holder = client();
  plugIn(false);
  EXPECT_EQ(holder->setEnabled(true), false);
  plugIn(true);
  setTemperature(95000);
  EXPECT_EQ(holder->setEnabled(true), false);
  EXPECT_THAT(calls(), Not(Contains(kMask)));

  setTemperature(45000);
  ASSERT_EQ(holder->setEnabled(true), true);
  plugIn(false);  // the adapter is pulled while the lease is held
  EXPECT_TRUE(eventually([&] { return restored(); }, 5));
  EXPECT_EQ(holder->setEnabled(true), false);
}

TEST_F(PowerHelperBus, CallersThatAreNotTheAllowedProgramAreRefused) {
  auto arguments = helperArguments();
  std::erase_if(arguments, [](const std::string& a) { return a.starts_with("--allowed-caller="); });
  arguments.push_back("--allowed-caller=/usr/bin/quandrel-elsewhere");
  startHelper(arguments);
  EXPECT_EQ(client()->setEnabled(true), std::nullopt);
  EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(PowerHelperBus, CallersRunningAsRootAreRefusedUnlessATestAllowsThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a test process running as root";
  auto arguments = helperArguments();
  std::erase(arguments, "--allow-root-callers");
  startHelper(arguments);
  EXPECT_EQ(client()->setEnabled(true), std::nullopt);
  EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(PowerHelperBus, TheClientTrustsOnlyAHelperOwnedByTheRequiredUser) {
  startHelper();
  EXPECT_EQ(client({.owner = ::geteuid() + 1})->setEnabled(true), std::nullopt);
  EXPECT_THAT(calls(), IsEmpty());
  // The default demands root.
  EXPECT_EQ(client(ClosedLidPowerIdentity::requirement(ClosedLidPowerIdentity::service))->setEnabled(true),
            ::geteuid() == 0 ? std::optional<bool>(true) : std::nullopt);
}

TEST_F(PowerHelperBus, TheBusAndTheHelperRejectEverythingButTheOneMethod) {
  startHelper();
  sd_bus* bus = rawBus();
  struct Case {
    std::string name;
    const char* interface;
    const char* member;
    const char* signature;
    const char* expectedError;
  };
  const Case cases[] = {
      {"wrong argument type", "com.brightwerks.Quandrel.power", "setEnabled", "s",
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"no argument", "com.brightwerks.Quandrel.power", "setEnabled", "", "org.freedesktop.DBus.Error.InvalidArgs"},
      {"another method", "com.brightwerks.Quandrel.power", "setDisabled", "b",
       "org.freedesktop.DBus.Error.AccessDenied"},
      {"introspection", "org.freedesktop.DBus.Introspectable", "Introspect", "",
       "org.freedesktop.DBus.Error.AccessDenied"},
  };
  for (const auto& c : cases) {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ASSERT_GE(sd_bus_message_new_method_call(bus, &call, "com.brightwerks.Quandrel.power",
                                             "/com/brightwerks/Quandrel/power", c.interface, c.member),
              0);
    if (std::string_view(c.signature) == "s") sd_bus_message_append(call, "s", "yes");
    if (std::string_view(c.signature) == "b") sd_bus_message_append(call, "b", 1);
    EXPECT_LT(sd_bus_call(bus, call, 5'000'000, &error, &reply), 0) << c.name;
    EXPECT_STREQ(error.name, c.expectedError) << c.name;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
  }
  sd_bus_flush_close_unref(bus);
  EXPECT_THAT(calls(), IsEmpty());
  EXPECT_EQ(client()->setEnabled(true), true);
}

TEST_F(PowerHelperBus, TheBusStartsTheHelperOnDemand) {
  std::string exec;
  for (const auto& argument : helperArguments()) exec += (exec.empty() ? "" : " ") + argument;
  folder_.write("services/com.brightwerks.Quandrel.power.service",
                "[D-BUS Service]\nName=com.brightwerks.Quandrel.power\nExec=" + exec + "\n");
  EXPECT_FALSE(nameHasOwner());
  auto holder = client();
  EXPECT_EQ(holder->setEnabled(true), true);
  EXPECT_TRUE(sleepDisabled());

  // The activated helper is the bus daemon's child: stop it through its bus identity.
  sd_bus* bus = rawBus();
  sd_bus_creds* creds = nullptr;
  pid_t pid = 0;
  ASSERT_GE(sd_bus_get_name_creds(bus, "com.brightwerks.Quandrel.power", SD_BUS_CREDS_PID, &creds), 0);
  ASSERT_GE(sd_bus_creds_get_pid(creds, &pid), 0);
  sd_bus_creds_unref(creds);
  sd_bus_flush_close_unref(bus);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(eventually([&] { return !nameHasOwner(); }));
  EXPECT_TRUE(restored());
  // The helper the client trusted is gone: that call fails, and the next one
  // has a new helper started and checked.
  EXPECT_EQ(holder->setEnabled(true), std::nullopt);
  EXPECT_EQ(holder->setEnabled(true), true);
  EXPECT_TRUE(sleepDisabled());
  holder.reset();
  EXPECT_TRUE(eventually([&] { return restored(); }, 5));
}

TEST_F(PowerHelperBus, ADamagedRestoreFileRefusesRequestsUntilItIsMended) {
  std::filesystem::create_directory(state());
  ::chmod(state().c_str(), 0700);
  folder_.write("state/restore.json", "{\"SleepDisabled\": 0}");
  startHelper();
  auto holder = client();
  EXPECT_EQ(holder->setEnabled(true), false);
  EXPECT_EQ(holder->setEnabled(true), false);
  EXPECT_THAT(calls(), IsEmpty());

  folder_.write("unit-state", "masked-runtime\n");  // left on by the run that wrote the file
  folder_.write("state/restore.json", "0");
  EXPECT_TRUE(eventually([&] { return restored(); }, 5));
  EXPECT_EQ(holder->setEnabled(true), true);
}

TEST_F(PowerHelperBus, AWrongEnvironmentEndsTheStartWithStatus78) {
  // Not root.
  auto arguments = helperArguments();
  std::erase(arguments, "--allow-non-root");
  EXPECT_EQ(runWithoutRoot(arguments), 78);
  EXPECT_FALSE(std::filesystem::exists(state()));

  // No bus to serve on.
  EXPECT_EQ(runToEnd(helperArguments({"--bus-address=unix:path=" + (folder_ / "nobus").string()})), 78);
  // A malformed test setting: the test build never falls back to the machine's own.
  EXPECT_EQ(runToEnd(helperArguments({"--lease-seconds=never"})), 78);
  EXPECT_EQ(runToEnd(helperArguments({"--recover", "--thermal-root=relative"})), 78);
  EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(PowerHelperBus, UnknownArgumentsServeAndHideNoRecovery) {
  for (const auto& extra : std::vector<std::vector<std::string>>{
           {"--unknown", "-x", "--lease-seconds", "--recover=yes", ""}, {"--recover", "--no-such-option"}}) {
    SCOPED_TRACE(extra.front());
    startHelper(helperArguments(extra));
    ASSERT_EQ(client()->setEnabled(true), true);
    EXPECT_TRUE(eventually([&] { return restored(); }, 5));  // the client left at once
    EXPECT_EQ(stopHelper(SIGTERM), 0);
  }
}

TEST_F(PowerHelperBus, TheInstalledProgramTakesNoTestSetting) {
  const std::string installed = TemporaryDirectory::read(kInstalledHelper);
  const std::string testBuild = TemporaryDirectory::read(kHelper);
  ASSERT_FALSE(installed.empty());
  for (std::string_view setting : kTestSettings) {
    EXPECT_EQ(installed.find(setting), std::string::npos) << setting;
    EXPECT_NE(testBuild.find(setting), std::string::npos) << setting;
  }
  // Run without root, the switch that would allow it is just another argument.
  EXPECT_EQ(runWithoutRoot({kInstalledHelper, "--allow-non-root", "--recover"}), 78);
  EXPECT_EQ(runWithoutRoot({kInstalledHelper, "--allow-non-root"}), 78);
}

// The caller is checked, then its request turns the setting on; a caller that
// left meanwhile was never watched, and its lease must not wait for expiry.
TEST_F(PowerHelperBus, ACallerThatLeavesWhileItsRequestIsHandledKeepsNoLease) {
  startHelper();
  folder_.write("hold", "");
  sd_bus* caller = rawBus();
  const char* unique = nullptr;
  ASSERT_GE(sd_bus_get_unique_name(caller, &unique), 0);
  const std::string name = unique;
  sd_bus_message* call = nullptr;
  ASSERT_GE(sd_bus_message_new_method_call(caller, &call, "com.brightwerks.Quandrel.power",
                                           "/com/brightwerks/Quandrel/power", "com.brightwerks.Quandrel.power",
                                           "setEnabled"),
            0);
  ASSERT_GE(sd_bus_message_append(call, "b", 1), 0);
  ASSERT_GE(sd_bus_send(caller, call, nullptr), 0);
  sd_bus_message_unref(call);
  ASSERT_GE(sd_bus_flush(caller), 0);

  ASSERT_TRUE(eventually([&] { return !calls().empty(); })) << "the helper did not take the request";
  sd_bus_flush_close_unref(caller);
  ASSERT_TRUE(eventually([&] { return !nameHasOwner(name); }));
  std::filesystem::remove(folder_ / "hold");

  EXPECT_TRUE(eventually([&] { return count(kMask) == 1 && restored(); }, 5));
  // Another caller is served as usual.
  EXPECT_EQ(client()->setEnabled(true), true);
}

}  // namespace
}  // namespace quandrel
