#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/workspace_test_support.h"
#include "engine/settings/workspace_preferences_store.h"

namespace quandrel::testing {
namespace {

class ArrangementAgreementTest : public WorkspaceTest {
protected:
  // `count` devices that all trust each other and have no cell saved for
  // anyone (as paired-computer files written by hand leave them), started
  // together, each finding all the others at once.
  std::vector<WorkspaceDevice*> startAll(int count) {
    std::vector<WorkspaceDevice*> devices;
    for (int i = 0; i < count; ++i) devices.push_back(&addDevice(static_cast<std::uint8_t>(i + 1)));
    for (auto* device : devices) {
      std::vector<TrustedPeer> peers;
      for (auto* other : devices) {
        if (other != device) peers.push_back(other->asPeer("Peer " + other->idText().substr(0, 4)));
      }
      device->trust(peers);
    }
    for (auto* device : devices) device->start();
    pump();
    for (std::size_t i = 0; i < devices.size(); ++i) {
      std::vector<platform::DiscoveredService> services;
      for (std::size_t j = 0; j < devices.size(); ++j) {
        if (j == i) continue;
        platform::DiscoveredService service;
        service.instanceName = devices[j]->idText();
        service.serviceType = "_quandrel._tcp";
        service.domain = "local.";
        service.host = deviceAddress(static_cast<std::uint8_t>(j + 1)).toString();
        service.port = 42470;
        services.push_back(service);
      }
      devices[i]->platform.serviceDiscovery().deliver("_quandrel._tcp", services);
    }
    return devices;
  }

  // Every pair's saved cells mirror each other, no device saved two peers in
  // one cell, and what each shows is what it saved.
  static ::testing::AssertionResult agree(const std::vector<WorkspaceDevice*>& devices) {
    for (auto* device : devices) {
      const auto saved = WorkspacePreferencesStore(device->stateFolder()).load();
      std::set<std::string> used;
      for (auto* other : devices) {
        if (other == device) continue;
        const auto cell = saved.preferences(other->id()).placement;
        if (!cell) return ::testing::AssertionFailure() << device->idText() << " saved no cell for a peer";
        if (!used.insert(cell->rawValue()).second) {
          return ::testing::AssertionFailure() << device->idText() << " saved two peers in " << cell->rawValue();
        }
        if (device->model->feature<ArrangementFeature>().placement(other->id()) != *cell) {
          return ::testing::AssertionFailure() << device->idText() << " shows another cell than it saved";
        }
        const auto mirror = WorkspacePreferencesStore(other->stateFolder()).load().preferences(device->id()).placement;
        if (mirror != cell->opposite()) {
          return ::testing::AssertionFailure()
                 << device->idText() << " keeps " << other->idText() << " at " << cell->rawValue()
                 << ", which keeps it at " << (mirror ? mirror->rawValue() : "nothing");
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// Started together with nothing placed, once connected both ends of every
// pair keep cells that mirror each other, and nobody keeps two peers in one
// cell: eight devices, and sixteen (more peers than the fourteen named cells).
TEST_F(ArrangementAgreementTest, EightDevicesStartedTogetherAgreeOnEveryPair) {
  const auto devices = startAll(8);
  advance(3, 0.05);
  for (auto* device : devices) ASSERT_EQ(device->state().workspace.connected.size(), 7u);
  EXPECT_TRUE(agree(devices));
}

TEST_F(ArrangementAgreementTest, SixteenDevicesStartedTogetherAgreeOnEveryPair) {
  const auto devices = startAll(16);
  advance(3, 0.05);
  for (auto* device : devices) ASSERT_EQ(device->state().workspace.connected.size(), 15u);
  EXPECT_TRUE(agree(devices));
}

}  // namespace
}  // namespace quandrel::testing
