#pragma once

// python3-dbusmock services on a private bus (private_bus.h), for tests of
// the sd-bus backends, and a plain blocking client the tests drive them with
// (so that the fixture does not lean on the code under test). Everything
// started here ends when its object goes.

#include <stdlib.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/dbus/dbus_message.h"
#include "platform/linux/dbus/dbus_value.h"
#include "platform/linux/testing/private_bus.h"

namespace quandrel::testing {

// The system's own interpreter, whose modules the Debian package installs.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

// A plain blocking client of one bus, for the test's own side.
class TestBusClient {
public:
  explicit TestBusClient(const std::string& address) {
    int r = sd_bus_new(&bus_);
    if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
    if (r >= 0) r = sd_bus_start(bus_);
    if (r < 0) bus_ = sd_bus_unref(bus_);
  }
  ~TestBusClient() { sd_bus_flush_close_unref(bus_); }
  TestBusClient(const TestBusClient&) = delete;
  TestBusClient& operator=(const TestBusClient&) = delete;

  bool connected() const { return bus_ != nullptr; }

  // The reply's arguments, or the error's text.
  std::expected<std::vector<platform::DbusValue>, std::string> call(const std::string& destination,
                                                                    const std::string& path,
                                                                    const std::string& interface,
                                                                    const std::string& member,
                                                                    const std::vector<platform::DbusValue>& arguments) {
    if (bus_ == nullptr) return std::unexpected("no connection");
    sd_bus_message* message = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &message, destination.c_str(), path.c_str(), interface.c_str(),
                                           member.c_str());
    if (r >= 0) r = platform::appendArguments(message, arguments);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (r >= 0) r = sd_bus_call(bus_, message, 10'000'000, &error, &reply);
    sd_bus_message_unref(message);
    std::expected<std::vector<platform::DbusValue>, std::string> out = std::unexpected(
        std::string(error.name ? error.name : "call failed") + ": " + (error.message ? error.message : ""));
    if (r >= 0) {
      auto read = platform::readArguments(reply);
      out = read ? decltype(out)(std::move(*read)) : std::unexpected(std::string("unreadable reply"));
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return out;
  }

  // Sends a signal from this connection.
  bool emitSignal(const std::string& path, const std::string& interface, const std::string& member,
                  const std::vector<platform::DbusValue>& arguments) {
    if (bus_ == nullptr) return false;
    sd_bus_message* message = nullptr;
    int r = sd_bus_message_new_signal(bus_, &message, path.c_str(), interface.c_str(), member.c_str());
    if (r >= 0) r = platform::appendArguments(message, arguments);
    if (r >= 0) r = sd_bus_send(bus_, message, nullptr);
    sd_bus_message_unref(message);
    return r >= 0 && sd_bus_flush(bus_) >= 0;
  }

  // The unique name owning `name`, or nothing.
  std::optional<std::string> owner(const std::string& name) {
    auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                      {platform::DbusValue::string(name)});
    if (!reply || reply->empty() || reply->front().text() == nullptr) return std::nullopt;
    return *reply->front().text();
  }

private:
  sd_bus* bus_ = nullptr;
};

// Python for the code of a method added to a mock (AddMethod): sets
// `sender` to the unique name of its caller, read from dbus-python's
// dispatching frame (dbusmock hands such methods no sender). Lets a mock
// call its caller back, as services that read a client's objects do.
inline constexpr const char* kMockFindSender =
    "import sys\n"
    "frame = sys._getframe()\n"
    "while frame is not None and not hasattr(frame.f_locals.get('message'), 'get_sender'):\n"
    "    frame = frame.f_back\n"
    "sender = frame.f_locals['message'].get_sender()\n";

// Why python3-dbusmock cannot run here; empty when it can.
inline std::string dbusmockProblem() {
  if (!std::filesystem::exists(kDbusDaemon)) return "dbus-daemon is missing (scripts/setup installs it)";
  const std::string probe = std::string(kSystemPython) + " -c 'import dbusmock' >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) return "python3-dbusmock is not installed (scripts/setup installs it)";
  return {};
}

// One python3-dbusmock object: the service `name` with an object at `path`
// implementing `interface`, on the bus at `address` (as its system bus).
// Tests give it properties and make it signal through its
// org.freedesktop.DBus.Mock interface (`mock`).
class DbusMockService {
public:
  static constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";

  DbusMockService(const std::string& address, const std::filesystem::path& log, std::string name, std::string path,
                  std::string interface)
      : name_(std::move(name)), path_(std::move(path)), client_(address) {
    process_ = ChildProcess({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + address, kSystemPython, "-m", "dbusmock", "--system",
                             name_, path_, std::move(interface)},
                            log);
    if (!waitUntil([&] { return client_.owner(name_) || !process_.running(); }) || !process_.running()) {
      problem_ = "the mock of " + name_ + " did not start: " + readTextFile(log);
    }
  }

  const std::string& problem() const { return problem_; }
  ChildProcess& process() { return process_; }

  // Calls `member` of the mock interface on the object.
  std::expected<std::vector<platform::DbusValue>, std::string> mock(const std::string& member,
                                                                    const std::vector<platform::DbusValue>& arguments) {
    return client_.call(name_, path_, kMockInterface, member, arguments);
  }

private:
  std::string name_;
  std::string path_;
  TestBusClient client_;
  ChildProcess process_;
  std::string problem_;
};

// hostnamed as the backends see it: its service, object and interface with
// a pretty and a kernel host name, announced once more after they were added
// (so that a client that read the object before they were there learns
// them). Its SetPrettyHostname changes the pretty name and only invalidates
// it in the signal, as a daemon may.
inline std::unique_ptr<DbusMockService> startMockHostnamed(const std::string& address,
                                                           const std::filesystem::path& log,
                                                           const std::string& prettyName) {
  using platform::DbusValue;
  constexpr const char* kHostnamed = "org.freedesktop.hostname1";
  auto mock = std::make_unique<DbusMockService>(address, log, kHostnamed, "/org/freedesktop/hostname1", kHostnamed);
  if (!mock->problem().empty()) return mock;
  const bool ready =
      mock->mock("AddProperties", {DbusValue::string(kHostnamed),
                                   DbusValue::stringVariantDictionary({{"Hostname", DbusValue::string("mockhost")},
                                                                       {"StaticHostname", DbusValue::string("mockhost")},
                                                                       {"PrettyHostname", DbusValue::string(prettyName)}})}) &&
      mock->mock("UpdateProperties",
                 {DbusValue::string(kHostnamed),
                  DbusValue::stringVariantDictionary({{"PrettyHostname", DbusValue::string(prettyName)}})}) &&
      mock->mock("AddMethod",
                 {DbusValue::string(kHostnamed), DbusValue::string("SetPrettyHostname"), DbusValue::string("sb"),
                  DbusValue::string(""),
                  DbusValue::string("self.props['org.freedesktop.hostname1']['PrettyHostname'] = args[0]\n"
                                    "self.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', "
                                    "'sa{sv}as', ['org.freedesktop.hostname1', dbus.Dictionary({}, signature='sv'), "
                                    "dbus.Array(['PrettyHostname'], signature='s')])")});
  EXPECT_TRUE(ready) << "the hostnamed mock did not take its properties";
  return mock;
}

// A test with its own bus daemon (started per test, as the "system" bus of
// the code under test) and python3-dbusmock at hand; skipped with the
// reason when this machine lacks either.
class PrivateBusTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string problem = dbusmockProblem();
    if (!problem.empty()) GTEST_SKIP() << problem;
    char pattern[] = "/tmp/quandrel-dbus-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_NO_FATAL_FAILURE(startBus());
  }

  void TearDown() override {
    bus_.stop();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // (Re)starts the daemon on the same socket.
  void startBus() {
    std::string problem;
    bus_ = startBusDaemon(folder_, "system", problem);
    ASSERT_TRUE(problem.empty()) << problem;
  }
  void stopBus() { bus_.stop(); }

  std::string address() const { return "unix:path=" + (folder_ / "system.bus").string(); }
  const std::filesystem::path& folder() const { return folder_; }

  // A mock service on the bus (a fatal failure when it does not come up).
  std::unique_ptr<DbusMockService> startMock(const std::string& name, const std::string& path,
                                             const std::string& interface) {
    auto mock = std::make_unique<DbusMockService>(address(), folder_ / (name + ".log"), name, path, interface);
    EXPECT_TRUE(mock->problem().empty()) << mock->problem();
    return mock;
  }

  // A python3-dbusmock template ("logind", "upower", ...) serving `busName`,
  // running until the process is let go; a failure when it does not come up.
  ChildProcess startTemplate(const std::string& templateName, const std::string& busName) {
    const std::filesystem::path log = folder_ / (templateName + ".log");
    ChildProcess process({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + address(), kSystemPython, "-m", "dbusmock", "--system",
                          "--template", templateName},
                         log);
    TestBusClient client(address());
    EXPECT_TRUE(waitUntil([&] { return client.owner(busName).has_value(); })) << readTextFile(log);
    return process;
  }

private:
  std::filesystem::path folder_;
  ChildProcess bus_;
};

}  // namespace quandrel::testing
