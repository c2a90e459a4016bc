#include "platform/linux/dbus/dbus_property_watch.h"

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/testing/dbus_mock.h"

// DbusPropertyWatch against a private bus daemon with a python3-dbusmock
// service (the hostnamed stand-in, as any object with properties).

namespace quandrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using Properties = DbusPropertyWatch::Properties;

constexpr const char* kHostnameService = "org.freedesktop.hostname1";
constexpr const char* kHostnamePath = "/org/freedesktop/hostname1";
constexpr const char* kHostnameInterface = "org.freedesktop.hostname1";

// Every set or error the watch reports, in order.
class Reports {
public:
  DbusPropertyWatch::Callback callback() {
    return [this](const std::expected<Properties, DbusError>& report) {
      std::lock_guard lock(mutex_);
      all_.push_back(report);
    };
  }
  std::vector<std::expected<Properties, DbusError>> all() {
    std::lock_guard lock(mutex_);
    return all_;
  }
  // Waits for a set in which `name` reads `text`.
  bool waitFor(const std::string& name, const std::string& text) {
    return waitUntil([&] {
      for (const auto& report : all()) {
        if (report && report->contains(name) && report->at(name).text() && *report->at(name).text() == text)
          return true;
      }
      return false;
    });
  }
  bool ever(const std::string& name, const std::string& text) {
    for (const auto& report : all()) {
      if (report && report->contains(name) && report->at(name).text() && *report->at(name).text() == text)
        return true;
    }
    return false;
  }

private:
  std::mutex mutex_;
  std::vector<std::expected<Properties, DbusError>> all_;
};

using DbusPropertyWatchTest = testing::PrivateBusTest;

TEST_F(DbusPropertyWatchTest, OnlyTheNamesOwnerChangesTheProperties) {
  auto service = testing::startMockHostnamed(address(), folder() / "hostnamed.log", "Real Desk");
  Reports reports;
  auto watch = DbusPropertyWatch::start(DbusConnection::open(address()),
                                        {kHostnameService, kHostnamePath, kHostnameInterface}, reports.callback());
  ASSERT_TRUE(watch);
  ASSERT_TRUE(reports.waitFor("PrettyHostname", "Real Desk"));

  testing::TestBusClient forger(address());
  ASSERT_TRUE(forger.emitSignal(kHostnamePath, kDbusPropertiesInterface, "PropertiesChanged",
                                {DbusValue::string(kHostnameInterface),
                                 DbusValue::stringVariantDictionary({{"PrettyHostname", DbusValue::string("Forged")}}),
                                 DbusValue::array("s", {})}));
  // Sent after the forgery, so the bus delivers it after the forgery.
  ASSERT_TRUE(service->mock("UpdateProperties",
                            {DbusValue::string(kHostnameInterface),
                             DbusValue::stringVariantDictionary({{"Hostname", DbusValue::string("renamed")}})}));
  ASSERT_TRUE(reports.waitFor("Hostname", "renamed"));
  EXPECT_FALSE(reports.ever("PrettyHostname", "Forged"));
  EXPECT_TRUE(reports.all().back()->at("PrettyHostname") == DbusValue::string("Real Desk"));
}

TEST_F(DbusPropertyWatchTest, AMissingServiceIsReportedAsAnErrorThenReadWhenItAppears) {
  Reports reports;
  auto watch = DbusPropertyWatch::start(DbusConnection::open(address()),
                                        {kHostnameService, kHostnamePath, kHostnameInterface}, reports.callback());
  ASSERT_TRUE(watch);
  ASSERT_TRUE(waitUntil([&] { return !reports.all().empty(); }));
  ASSERT_FALSE(reports.all().front());
  EXPECT_EQ(reports.all().front().error().name, kDbusErrorServiceUnknown);

  auto service = testing::startMockHostnamed(address(), folder() / "hostnamed.log", "Late Desk");
  EXPECT_TRUE(reports.waitFor("PrettyHostname", "Late Desk"));
}

TEST_F(DbusPropertyWatchTest, NothingIsReportedOnceTheWatchIsDestroyed) {
  auto service = testing::startMockHostnamed(address(), folder() / "hostnamed.log", "Desk");
  auto connection = DbusConnection::open(address());
  Reports stopped, running;
  auto first =
      DbusPropertyWatch::start(connection, {kHostnameService, kHostnamePath, kHostnameInterface}, stopped.callback());
  auto second =
      DbusPropertyWatch::start(connection, {kHostnameService, kHostnamePath, kHostnameInterface}, running.callback());
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(stopped.waitFor("PrettyHostname", "Desk"));
  first->reset();
  const std::size_t before = stopped.all().size();
  ASSERT_TRUE(service->mock("UpdateProperties",
                            {DbusValue::string(kHostnameInterface),
                             DbusValue::stringVariantDictionary({{"PrettyHostname", DbusValue::string("After")}})}));
  ASSERT_TRUE(running.waitFor("PrettyHostname", "After"));
  EXPECT_EQ(stopped.all().size(), before);
}

TEST_F(DbusPropertyWatchTest, OnePropertyIsReadOnDemand) {
  auto service = testing::startMockHostnamed(address(), folder() / "hostnamed.log", "Desk");
  auto connection = DbusConnection::open(address());
  struct Case {
    std::string name;
    std::optional<DbusValue> value;  // nothing: an error
  };
  const Case cases[] = {{"PrettyHostname", DbusValue::string("Desk")}, {"NoSuchProperty", std::nullopt}};
  for (const Case& c : cases) {
    std::mutex mutex;
    std::optional<std::expected<DbusValue, DbusError>> read;
    readDbusProperty(*connection, {kHostnameService, kHostnamePath, kHostnameInterface}, c.name,
                     [&](const auto& value) {
                       std::lock_guard lock(mutex);
                       read = value;
                     });
    ASSERT_TRUE(waitUntil([&] {
      std::lock_guard lock(mutex);
      return read.has_value();
    }));
    std::lock_guard lock(mutex);
    if (c.value) {
      ASSERT_TRUE(*read) << read->error().message;
      EXPECT_EQ(**read, *c.value);
    } else {
      EXPECT_FALSE(*read);
    }
  }
}

}  // namespace
}  // namespace quandrel::platform
