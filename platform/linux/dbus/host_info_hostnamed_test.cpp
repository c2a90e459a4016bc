#include "platform/linux/dbus/host_info_hostnamed.h"

#include <chrono>

#include <gtest/gtest.h>

#include "platform/fake/fake_host_info.h"

namespace quandrel::platform {
namespace {

using namespace std::chrono_literals;

TEST(HostInfoHostnamed, PrettyNameIsTakenOnlyWhenItIsUsableText) {
  const struct {
    DbusPropertyWatch::Properties properties;
    std::optional<std::string> expected;
  } cases[] = {
      {{{"PrettyHostname", DbusValue::string("Anna's Desk ☕")}}, "Anna's Desk ☕"},
      {{{"PrettyHostname", DbusValue::string("")}}, std::nullopt},
      {{}, std::nullopt},
      {{{"Hostname", DbusValue::string("desk")}}, std::nullopt},
      {{{"PrettyHostname", DbusValue::objectPath("/desk")}}, std::nullopt},
      {{{"PrettyHostname", DbusValue::int32(1)}}, std::nullopt},
      {{{"PrettyHostname", DbusValue::string("bad \xc3\x28 UTF-8")}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(HostInfoHostnamed::prettyNameFrom(c.properties), c.expected);
}

TEST(HostInfoHostnamed, WithoutABusItAnswersWithItsFallbackAtOnce) {
  auto bus = DbusConnection::open("unix:path=/nonexistent/quandrel-test-bus");
  const auto start = std::chrono::steady_clock::now();
  // A wait far longer than the test may take: the failed read ends it.
  auto info = HostInfoHostnamed::make(bus, std::make_unique<FakeHostInfo>("fallback-host", "6.1.0-test"),
                                      {.initialWait = 60s});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(info->computerName(), "fallback-host");
  EXPECT_EQ(info->kernelRelease(), "6.1.0-test");
}

}  // namespace
}  // namespace quandrel::platform
