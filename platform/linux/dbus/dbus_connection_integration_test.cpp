#include "platform/linux/dbus/dbus_connection.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/testing/dbus_mock.h"

// The connection against a real bus daemon started per test, with services
// stood in by python3-dbusmock (see testing/dbus_mock.h).

namespace quandrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::DbusMockService;
using testing::waitUntil;

constexpr const char* kName = "org.quandrel.Probe";
constexpr const char* kProbePath = "/org/quandrel/Probe";
constexpr const char* kProbeInterface = "org.quandrel.Probe";

// What arrives on the bus thread, kept for the test thread.
template <typename T>
class Inbox {
public:
  auto add() {
    return [this](const T& value) {
      std::lock_guard lock(mutex_);
      values_.push_back(value);
    };
  }
  std::vector<T> all() {
    std::lock_guard lock(mutex_);
    return values_;
  }
  bool waitFor(const std::function<bool(const T&)>& wanted) {
    return waitUntil([&] {
      for (const T& value : all()) {
        if (wanted(value)) return true;
      }
      return false;
    });
  }
  bool waitForCount(std::size_t count) {
    return waitUntil([&] { return all().size() >= count; });
  }

private:
  std::mutex mutex_;
  std::vector<T> values_;
};

std::string firstText(const DbusSignal& signal) {
  const std::string* text = signal.arguments.empty() ? nullptr : signal.arguments.front().text();
  return text == nullptr ? std::string() : *text;
}

class DbusConnectionTest : public testing::PrivateBusTest {
protected:
  std::unique_ptr<DbusMockService> startProbe() {
    auto mock = startMock(kName, kProbePath, kProbeInterface);
    // Echo hands back what it was given; Fail raises a named error; Slow
    // holds the service (it answers nothing else meanwhile).
    EXPECT_TRUE(mock->mock("AddMethod",
                           {DbusValue::string(kProbeInterface), DbusValue::string("Echo"), DbusValue::string("a{sv}"),
                            DbusValue::string("a{sv}"), DbusValue::string("ret = args[0]")}));
    EXPECT_TRUE(mock->mock("AddMethod", {DbusValue::string(kProbeInterface), DbusValue::string("Fail"),
                                         DbusValue::string(""), DbusValue::string(""),
                                         DbusValue::string("raise dbus.exceptions.DBusException('no', "
                                                           "name='org.quandrel.Error.Refused')")}));
    EXPECT_TRUE(
        mock->mock("AddMethod", {DbusValue::string(kProbeInterface), DbusValue::string("Slow"), DbusValue::string(""),
                                 DbusValue::string(""), DbusValue::string("import time; time.sleep(3)")}));
    return mock;
  }

  bool emit(DbusMockService& mock, const std::string& member, const std::string& text) {
    return mock
        .mock("EmitSignal", {DbusValue::string(kProbeInterface), DbusValue::string(member), DbusValue::string("s"),
                             DbusValue::array("v", {DbusValue::variant(DbusValue::string(text))})})
        .has_value();
  }

  static DbusMethodCall probeCall(const std::string& member, std::vector<DbusValue> arguments = {}) {
    return {.destination = kName, .path = kProbePath, .interface = kProbeInterface, .member = member,
            .arguments = std::move(arguments)};
  }

  // Calls and waits for the reply (a failure when none comes).
  static DbusReply callAndWait(DbusConnection& connection, DbusMethodCall call) {
    Inbox<DbusReply> replies;
    connection.call(std::move(call), replies.add());
    EXPECT_TRUE(replies.waitForCount(1));
    auto all = replies.all();
    return all.empty() ? DbusReply(std::unexpected(DbusError{"none", "no reply"})) : all.front();
  }
};

TEST_F(DbusConnectionTest, CallsCarryValuesBothWaysAndReportErrorsAndTimeouts) {
  auto probe = startProbe();
  auto connection = DbusConnection::open(address());
  const DbusValue sent = DbusValue::stringVariantDictionary({
      {"Name", DbusValue::string("Küche")},
      {"Count", DbusValue::uint32(4000000000u)},
      {"Paths", DbusValue::array("(ob)", {DbusValue::structure({DbusValue::objectPath("/a"), DbusValue::boolean(true)})})},
  });
  auto echoed = callAndWait(*connection, probeCall("Echo", {sent}));
  ASSERT_TRUE(echoed) << echoed.error().name << ": " << echoed.error().message;
  ASSERT_EQ(echoed->size(), 1u);
  EXPECT_EQ(echoed->front(), sent);

  auto failed = callAndWait(*connection, probeCall("Fail"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().name, "org.quandrel.Error.Refused");

  auto wrongType = callAndWait(*connection, probeCall("Echo", {DbusValue::string("not a dictionary")}));
  EXPECT_FALSE(wrongType);

  auto missing = callAndWait(*connection, {.destination = "org.quandrel.Nobody", .path = "/", .member = "Ping"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().name, kDbusErrorServiceUnknown);

  DbusMethodCall slow = probeCall("Slow");
  slow.timeout = 200ms;
  auto late = callAndWait(*connection, slow);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().name, kDbusErrorNoReply);
}

TEST_F(DbusConnectionTest, SignalsReachMatchingSubscribersUntilTheyLetGo) {
  auto probe = startProbe();
  auto connection = DbusConnection::open(address());
  Inbox<DbusSignal> all, onlyOne, fromTheName;
  auto everyPing =
      connection->subscribe({.path = kProbePath, .interface = kProbeInterface, .member = "Ping"}, all.add());
  auto firstArgument =
      connection->subscribe({.interface = kProbeInterface, .member = "Ping", .arg0 = "one"}, onlyOne.add());
  auto bySender = connection->subscribe({.sender = kName, .member = "Ping"}, fromTheName.add());
  ASSERT_TRUE(everyPing && firstArgument && bySender);
  // A subscription is in place once a signal sent after it arrives.
  ASSERT_TRUE(waitUntil([&] { return emit(*probe, "Ping", "warm-up") && all.all().size() > 0; }));

  ASSERT_TRUE(emit(*probe, "Ping", "one"));
  ASSERT_TRUE(emit(*probe, "Ping", "two"));
  ASSERT_TRUE(all.waitFor([](const DbusSignal& s) { return firstText(s) == "two"; }));
  const auto owner = testing::TestBusClient(address()).owner(kName);
  ASSERT_TRUE(owner);
  for (const DbusSignal& signal : all.all()) {
    EXPECT_EQ(signal.sender, *owner);
    EXPECT_EQ(signal.path, kProbePath);
    EXPECT_EQ(signal.member, "Ping");
  }
  ASSERT_TRUE(fromTheName.waitFor([](const DbusSignal& s) { return firstText(s) == "two"; }));
  ASSERT_EQ(onlyOne.all().size(), 1u);
  EXPECT_EQ(firstText(onlyOne.all().front()), "one");

  // Once let go, nothing more arrives; the others still hear.
  everyPing->reset();
  const std::size_t heard = all.all().size();
  ASSERT_TRUE(emit(*probe, "Ping", "three"));
  ASSERT_TRUE(fromTheName.waitFor([](const DbusSignal& s) { return firstText(s) == "three"; }));
  EXPECT_EQ(all.all().size(), heard);
}

TEST_F(DbusConnectionTest, NameWatchFollowsTheOwnerComingAndGoing) {
  auto connection = DbusConnection::open(address());
  Inbox<std::optional<std::string>> owners;
  auto watch = connection->watchName(kName, owners.add());
  ASSERT_TRUE(watch);
  ASSERT_TRUE(owners.waitForCount(1));
  EXPECT_EQ(owners.all().front(), std::nullopt);

  auto probe = startProbe();
  const auto owner = testing::TestBusClient(address()).owner(kName);
  ASSERT_TRUE(owner);
  ASSERT_TRUE(owners.waitFor([&](const auto& now) { return now == owner; }));
  probe.reset();
  ASSERT_TRUE(owners.waitForCount(3));
  EXPECT_EQ(owners.all().back(), std::nullopt);
}

TEST_F(DbusConnectionTest, ReconnectsWhenTheBusComesBackAndInstallsEverythingAgain) {
  auto connection = DbusConnection::open(address());
  Inbox<bool> states;
  Inbox<std::optional<std::string>> owners;
  Inbox<DbusSignal> pings;
  auto up = connection->watchConnection(states.add());
  auto name = connection->watchName(kName, owners.add());
  auto signals = connection->subscribe({.interface = kProbeInterface, .member = "Ping"}, pings.add());
  ASSERT_TRUE(name && signals);
  auto probe = startProbe();
  ASSERT_TRUE(owners.waitFor([](const auto& owner) { return owner.has_value(); }));

  // A call in flight when the bus goes ends with a failure, once.
  Inbox<DbusReply> inFlight;
  connection->call(probeCall("Slow"), inFlight.add());
  probe.reset();
  stopBus();
  ASSERT_TRUE(inFlight.waitForCount(1));
  EXPECT_FALSE(inFlight.all().front());
  ASSERT_TRUE(states.waitFor([](bool isUp) { return !isUp; }));
  EXPECT_EQ(owners.all().back(), std::nullopt);

  ASSERT_NO_FATAL_FAILURE(startBus());
  probe = startProbe();
  ASSERT_TRUE(waitUntil([&] { return !states.all().empty() && states.all().back(); }, 30s));
  ASSERT_TRUE(waitUntil([&] {
    auto all = owners.all();
    return !all.empty() && all.back().has_value();
  }));
  ASSERT_TRUE(waitUntil([&] { return emit(*probe, "Ping", "again") && !pings.all().empty(); }, 30s));
  EXPECT_EQ(inFlight.all().size(), 1u);
}

TEST_F(DbusConnectionTest, ExportedObjectsAnswerCallsUntilLetGo) {
  auto probe = startProbe();
  // CallBack(path, member) calls its caller's object at `path` and hands back
  // the reply's text, or the error's name.
  ASSERT_TRUE(probe->mock(
      "AddMethod", {DbusValue::string(kProbeInterface), DbusValue::string("CallBack"), DbusValue::string("ss"),
                    DbusValue::string("s"),
                    DbusValue::string(std::string(testing::kMockFindSender) +
                                      "try:\n"
                                      "    ret = str(self.connection.get_object(sender, args[0], introspect=False)"
                                      ".get_dbus_method(args[1], 'org.quandrel.Probe')('ping'))\n"
                                      "except dbus.exceptions.DBusException as e:\n"
                                      "    ret = 'error ' + e.get_dbus_name()\n")}));
  auto connection = DbusConnection::open(address());
  const auto owner = testing::TestBusClient(address()).owner(kName);
  ASSERT_TRUE(owner);
  Inbox<std::string> callers;
  auto object = connection->exportObject("/org/quandrel/Served", [&](const DbusIncomingCall& call) -> DbusReply {
    callers.add()(call.sender);
    if (call.member == "Refuse") return std::unexpected(DbusError{"org.quandrel.Error.Refused", "no"});
    const std::string* text = call.arguments.empty() ? nullptr : call.arguments.front().text();
    return std::vector<DbusValue>{DbusValue::string(call.interface + "." + call.member + "(" + (text ? *text : "") + ")")};
  });
  ASSERT_TRUE(object);
  EXPECT_FALSE(connection->exportObject("not a path", [](const DbusIncomingCall&) -> DbusReply { return {}; }));

  auto callBack = [&](const std::string& path, const std::string& member) {
    auto reply = callAndWait(*connection, probeCall("CallBack", {DbusValue::string(path), DbusValue::string(member)}));
    return reply && !reply->empty() && reply->front().text() ? *reply->front().text() : std::string("no reply");
  };
  EXPECT_EQ(callBack("/org/quandrel/Served", "Hello"), "org.quandrel.Probe.Hello(ping)");
  EXPECT_EQ(callBack("/org/quandrel/Served", "Refuse"), "error org.quandrel.Error.Refused");
  ASSERT_FALSE(callers.all().empty());
  EXPECT_EQ(callers.all().front(), *owner);

  // Let go: the path is no longer served.
  object->reset();
  EXPECT_TRUE(waitUntil([&] { return callBack("/org/quandrel/Served", "Hello").starts_with("error "); }));
}

}  // namespace
}  // namespace quandrel::platform
