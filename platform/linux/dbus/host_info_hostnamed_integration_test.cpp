#include "platform/linux/dbus/host_info_hostnamed.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_host_info.h"
#include "platform/linux/testing/dbus_mock.h"

// HostInfoHostnamed against a private bus daemon (the "system" bus) with
// hostnamed stood in by python3-dbusmock.

namespace quandrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

constexpr const char* kFallbackName = "fallback-host";

class HostInfoHostnamedTest : public testing::PrivateBusTest {
protected:
  std::unique_ptr<testing::DbusMockService> startHostnamed(const std::string& prettyName) {
    return testing::startMockHostnamed(address(), folder() / "hostnamed.log", prettyName);
  }

  // Waits past what a first answer may take on a loaded machine; a first
  // answer ends the wait at once.
  std::unique_ptr<HostInfo> makeInfo(const std::shared_ptr<DbusConnection>& bus) {
    return HostInfoHostnamed::make(bus, std::make_unique<FakeHostInfo>(kFallbackName, "6.1.0-test"),
                                   {.initialWait = 15s});
  }

  static bool nameBecomes(const HostInfo& info, const std::string& name, std::chrono::milliseconds patience = 15s) {
    return waitUntil([&] { return info.computerName() == name; }, patience);
  }
};

TEST_F(HostInfoHostnamedTest, ReadsThePrettyNameAtCreationAndFollowsItsChanges) {
  auto hostnamed = startHostnamed("Kitchen Desk");
  auto info = makeInfo(DbusConnection::open(address()));
  EXPECT_EQ(info->computerName(), "Kitchen Desk");
  EXPECT_EQ(info->kernelRelease(), "6.1.0-test");

  // A change with its value, then one that only invalidates the property.
  ASSERT_TRUE(hostnamed->mock("UpdateProperties",
                              {DbusValue::string(HostInfoHostnamed::kInterface),
                               DbusValue::stringVariantDictionary({{"PrettyHostname", DbusValue::string("Living Room")}})}));
  EXPECT_TRUE(nameBecomes(*info, "Living Room"));
  ASSERT_TRUE(testing::TestBusClient(address())
                  .call(HostInfoHostnamed::kService, HostInfoHostnamed::kPath, HostInfoHostnamed::kInterface,
                        "SetPrettyHostname", {DbusValue::string("Attic ☂"), DbusValue::boolean(false)}));
  EXPECT_TRUE(nameBecomes(*info, "Attic ☂"));

  // An emptied pretty name gives the kernel host name.
  ASSERT_TRUE(hostnamed->mock("UpdateProperties",
                              {DbusValue::string(HostInfoHostnamed::kInterface),
                               DbusValue::stringVariantDictionary({{"PrettyHostname", DbusValue::string("")}})}));
  EXPECT_TRUE(nameBecomes(*info, kFallbackName));
}

TEST_F(HostInfoHostnamedTest, WithoutHostnamedFallsBackUntilItAppears) {
  auto info = makeInfo(DbusConnection::open(address()));
  EXPECT_EQ(info->computerName(), kFallbackName);

  auto hostnamed = startHostnamed("Late Desk");
  EXPECT_TRUE(nameBecomes(*info, "Late Desk"));

  // Gone (as hostnamed exits when idle): the last name stays.
  hostnamed.reset();
  ASSERT_TRUE(waitUntil([&] { return !testing::TestBusClient(address()).owner(HostInfoHostnamed::kService); }));
  EXPECT_EQ(info->computerName(), "Late Desk");
}

TEST_F(HostInfoHostnamedTest, KeepsTheLastNameWhileTheBusIsGoneAndReadsAgainWhenItReturns) {
  auto hostnamed = startHostnamed("Before");
  auto info = makeInfo(DbusConnection::open(address()));
  ASSERT_EQ(info->computerName(), "Before");

  hostnamed.reset();
  stopBus();
  EXPECT_EQ(info->computerName(), "Before");

  ASSERT_NO_FATAL_FAILURE(startBus());
  hostnamed = startHostnamed("After");
  EXPECT_TRUE(nameBecomes(*info, "After", 30s));
}

}  // namespace
}  // namespace quandrel::platform
