#include "platform/fake/fake_service_discovery.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

TEST(FakeServiceDiscovery, RecordsPublicationsAndDeliversOnlyToActiveBrowsesOfTheType) {
  FakeServiceDiscovery discovery;
  auto advertisement = discovery.publish("_quandrel._tcp", "ABC", 42470);
  std::vector<std::vector<DiscoveredService>> seen;
  auto browse = discovery.browse("_quandrel._tcp", [&](const auto& results) { seen.push_back(results); });
  auto other = discovery.browse("_quandrel-file._tcp", [&](const auto&) { FAIL() << "wrong type"; });
  const std::vector<DiscoveredService> results = {{"ABC", "_quandrel._tcp", "local.", "10.0.0.2", 42470}};
  discovery.deliver("_quandrel._tcp", results);
  EXPECT_EQ(seen, std::vector<std::vector<DiscoveredService>>{results});
  EXPECT_EQ(discovery.activeBrowseCount(), 2u);

  browse->stop();
  advertisement.reset();  // destroying a handle stops it too
  discovery.deliver("_quandrel._tcp", results);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(discovery.activeBrowseCount("_quandrel._tcp"), 0u);
  ASSERT_EQ(discovery.publications().size(), 1u);
  EXPECT_FALSE(discovery.publications()[0].active);
  EXPECT_EQ(discovery.publications()[0].port, 42470);
}

TEST(FakeServiceDiscovery, HandlesMayOutliveTheService) {
  std::unique_ptr<ServiceDiscovery::Handle> handle;
  {
    FakeServiceDiscovery discovery;
    handle = discovery.publish("_quandrel._tcp", "ABC", 1);
  }
  handle->stop();
  handle.reset();
}

}  // namespace
}  // namespace quandrel::platform
