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

  browse.reset();
  advertisement.reset();
  discovery.deliver("_quandrel._tcp", results);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(discovery.activeBrowseCount("_quandrel._tcp"), 0u);
  ASSERT_EQ(discovery.publications().size(), 1u);
  EXPECT_FALSE(discovery.publications()[0].active);
  EXPECT_EQ(discovery.publications()[0].port, 42470);
}

TEST(FakeServiceDiscovery, HandlesMayOutliveTheService) {
  std::unique_ptr<ServiceDiscovery::Publication> handle;
  {
    FakeServiceDiscovery discovery;
    handle = discovery.publish("_quandrel._tcp", "ABC", 1);
  }
  handle->updateTxt(TxtRecord{{"pairing", "1"}});
  handle.reset();
}

TEST(FakeServiceDiscovery, RecordsTheTxtOfEachPublicationAndEveryUpdateWhileActive) {
  FakeServiceDiscovery discovery;
  auto plain = discovery.publish("_quandrel._tcp", "ABC", 1);  // the three-argument form: no TXT
  auto paired = discovery.publish("_quandrel-pair._tcp", "Desk", 2, TxtRecord{{"pairing", "0"}});
  paired->updateTxt(TxtRecord{{"pairing", "1"}});
  paired->updateTxt(TxtRecord{{"pairing", "0"}});
  paired->updateTxt(std::nullopt);
  paired.reset();
  plain->updateTxt(TxtRecord{{"version", "1"}});

  const auto publications = discovery.publications();
  ASSERT_EQ(publications.size(), 2u);
  EXPECT_EQ(publications[0].txt, (TxtRecord{{"version", "1"}}));
  EXPECT_EQ(publications[0].txtHistory,
            (std::vector<std::optional<TxtRecord>>{std::nullopt, TxtRecord{{"version", "1"}}}));
  EXPECT_EQ(publications[1].txt, std::nullopt);
  EXPECT_EQ(publications[1].txtHistory,
            (std::vector<std::optional<TxtRecord>>{TxtRecord{{"pairing", "0"}}, TxtRecord{{"pairing", "1"}},
                                                   TxtRecord{{"pairing", "0"}}, std::nullopt}));
}

TEST(FakeServiceDiscovery, DeliversResultsWithTxtAndStatesToActiveBrowsesOfTheType) {
  FakeServiceDiscovery discovery;
  std::vector<std::vector<DiscoveredService>> seen;
  std::vector<std::pair<BrowseState, bool>> states;
  auto browse = discovery.browse(
      "_quandrel-pair._tcp", [&](const auto& results) { seen.push_back(results); },
      [&](BrowseState state, bool accessDenied) { states.emplace_back(state, accessDenied); });
  auto resultsOnly = discovery.browse("_quandrel-pair._tcp", [](const auto&) {});  // no state callback: skipped
  auto other = discovery.browse(
      "_quandrel._tcp", [](const auto&) {}, [](BrowseState, bool) { FAIL() << "wrong type"; });

  const std::vector<DiscoveredService> results = {
      {.instanceName = "Desk", .serviceType = "_quandrel-pair._tcp", .domain = "local.", .host = "10.0.0.2",
       .port = 42471, .txt = TxtRecord{{"version", "1"}, {"pairing", "1"}}}};
  discovery.deliverState("_quandrel-pair._tcp", BrowseState::waiting);
  discovery.deliverState("_quandrel-pair._tcp", BrowseState::ready);
  discovery.deliver("_quandrel-pair._tcp", results);
  discovery.deliverState("_quandrel-pair._tcp", BrowseState::failed, true);
  EXPECT_EQ(seen, std::vector<std::vector<DiscoveredService>>{results});
  EXPECT_EQ(states, (std::vector<std::pair<BrowseState, bool>>{
                        {BrowseState::waiting, false}, {BrowseState::ready, false}, {BrowseState::failed, true}}));

  browse.reset();
  discovery.deliverState("_quandrel-pair._tcp", BrowseState::cancelled);
  EXPECT_EQ(states.size(), 3u);
  EXPECT_TRUE(discovery.publications().empty());
}

TEST(FakeServiceDiscovery, ResolutionReportsOnceUnlessCancelled) {
  FakeServiceDiscovery discovery;
  const ServiceInstance desk{"Desk", "_quandrel-pair._tcp", "local."};
  const ServiceInstance other{"Other", "_quandrel-pair._tcp", "local."};
  std::vector<std::expected<ResolvedService, PlatformError>> outcomes;
  auto record = [&](const auto& outcome) { outcomes.push_back(outcome); };
  auto first = discovery.resolve(desk, record);
  auto cancelled = discovery.resolve(desk, [](const auto&) { FAIL() << "cancelled before the outcome"; });
  auto failing = discovery.resolve(other, record);
  EXPECT_EQ(discovery.pendingResolutions(), (std::vector<ServiceInstance>{desk, desk, other}));

  cancelled.reset();
  const ResolvedService where{"10.0.0.2", 42471, TxtRecord{{"pairing", "1"}}};
  EXPECT_EQ(discovery.completeResolution(desk, where), 1u);
  EXPECT_EQ(discovery.completeResolution(desk, where), 0u);  // reported once only
  EXPECT_EQ(discovery.completeResolution(other, std::unexpected(PlatformError::failed("timed out"))), 1u);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0], where);
  EXPECT_EQ(outcomes[1].error().reason, "timed out");
  EXPECT_TRUE(discovery.pendingResolutions().empty());
}

}  // namespace
}  // namespace quandrel::platform
