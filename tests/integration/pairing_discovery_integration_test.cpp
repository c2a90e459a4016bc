// Two pairing coordinators on two machines of a private link, each finding
// the other through its own real Avahi daemon: the nearby list follows the
// other's pairing window, and the pairing itself runs over the address the
// browse resolved.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/pairing_test_support.h"
#include "platform/linux/netlink/network_path_netlink.h"
#include "platform/linux/testing/avahi_network.h"
#include "platform/queued_services.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using testing::AvahiNetwork;
using testing::AvahiNetworkTest;
using testing::Harness;
using testing::statusEvent;
using testing::waitFor;
using NearbyComputer = PairingCoordinator::NearbyComputer;

// Long enough for announcements, resolution and TXT changes to cross the link.
constexpr double kPairingPatience = 20;

const NearbyComputer* find(const std::vector<NearbyComputer>& list, const Uuid& id) {
  auto found = std::find_if(list.begin(), list.end(), [&](const NearbyComputer& mac) { return mac.id == id; });
  return found == list.end() ? nullptr : &*found;
}

class PairingDiscoveryIntegrationTest : public AvahiNetworkTest {
protected:
  void SetUp() override {
    AvahiNetworkTest::SetUp();
    if (IsSkipped()) return;
    // A's coordinator talks to the local daemon, B's to the peer's.
    ASSERT_NO_FATAL_FAILURE(startBothDaemons());
  }
  void TearDown() override {
    network_->leaveNetwork();
    network_->stopDaemons();
  }

  static AvahiNetwork& network() { return *network_; }

private:
};

TEST_F(PairingDiscoveryIntegrationTest, AnOpenWindowIsSeenAcrossTheLinkAndPairsAtTheResolvedAddress) {
  DrainableMainQueue main;
  auto discoveryA = network().connectLocal();
  auto discoveryB = network().connectPeer();
  ASSERT_TRUE(discoveryA && discoveryB);

  // Each coordinator's queue thread, and so its listener and connections,
  // lives in its machine's network: A listens on 10.77.0.1's side of the
  // link, and B reaches it there through the veth, at the address and port
  // its browse resolved.
  ASSERT_NO_FATAL_FAILURE(network().enterLocalNetwork());
  Harness a(main, {.name = "Alpha",
                   .port = 0,
                   .discovery = platform::queuedServiceDiscoveryFactory(std::move(discoveryA)),
                   .identity = 0});
  ASSERT_NO_FATAL_FAILURE(network().enterPeerNetwork());
  Harness b(main, {.name = "Bravo",
                   .port = 0,
                   .discovery = platform::queuedServiceDiscoveryFactory(std::move(discoveryB)),
                   .identity = 1});
  network().leaveNetwork();

  const std::uint16_t portA = a.start();
  ASSERT_NE(portA, 0);
  ASSERT_NE(b.start(), 0);
  a.beginWindow(PairingRole::primary);

  auto listsA = [&](bool pairingAvailable) {
    return [&, pairingAvailable] {
      const NearbyComputer* mac = find(b.nearby, a.id());
      return mac != nullptr && mac->pairingAvailable == pairingAvailable;
    };
  };
  ASSERT_TRUE(waitFor(main, listsA(true), kPairingPatience)) << network().logs();
  const NearbyComputer seen = *find(b.nearby, a.id());
  EXPECT_EQ(seen.name, "Alpha");
  EXPECT_EQ(seen.systemVersion, "6.1");
  EXPECT_EQ(seen.endpoint, net::Endpoint::parse(AvahiNetwork::kLocalAddress, portA));
  EXPECT_TRUE(b.has("access:true"));
  // A lists B too, across the link, without a window (first, maybe, before
  // its browse has resolved B's service and read its TXT record).
  ASSERT_TRUE(waitFor(
      main, [&] { return find(a.nearby, b.id()) != nullptr && find(a.nearby, b.id())->endpoint; }, kPairingPatience));
  EXPECT_EQ(find(a.nearby, b.id())->name, "Bravo");
  EXPECT_FALSE(find(a.nearby, b.id())->pairingAvailable);
  EXPECT_EQ(find(a.nearby, a.id()), nullptr) << "a device never lists itself";

  // The window closing reaches B as a changed TXT record of the same instance.
  a.coordinator->end();
  ASSERT_TRUE(waitFor(main, listsA(false), kPairingPatience)) << network().logs();
  EXPECT_EQ(find(b.nearby, a.id())->endpoint, seen.endpoint);

  // A fresh window: B pairs with A's PIN through the service in its list,
  // which it resolves to A's address first.
  const std::string pin = a.beginWindow(PairingRole::primary);
  ASSERT_TRUE(waitFor(main, listsA(true), kPairingPatience));
  b.coordinator->pair(find(b.nearby, a.id())->service, a.id(), pin);
  ASSERT_TRUE(waitFor(
      main, [&] { return a.has("completed:" + b.id().toString()) && b.has("completed:" + a.id().toString()); },
      kPairingPatience))
      << "A: " << ::testing::PrintToString(a.events) << "\nB: " << ::testing::PrintToString(b.events);
  EXPECT_TRUE(a.has(statusEvent(PairingStatus::paired)));
  EXPECT_TRUE(b.has(statusEvent(PairingStatus::paired)));
  ASSERT_EQ(a.cards.size(), 1u);
  ASSERT_EQ(b.cards.size(), 1u);
  EXPECT_EQ(a.cards[0].id(), b.id());
  EXPECT_EQ(a.cards[0].name(), "Bravo");
  EXPECT_EQ(b.cards[0].id(), a.id());
  EXPECT_EQ(b.cards[0].certificate(), a.identity().certificate());
  EXPECT_EQ(b.cards[0].pairingRole(), PairingRole::primary);

  // The paired window closed: B sees A no longer open for pairing.
  EXPECT_TRUE(waitFor(main, listsA(false), kPairingPatience));
}

// A loopback-only coordinator is not reachable on this machine's other
// addresses (as the network path backend reads them).
TEST(PairingLoopbackIntegrationTest, ListenerIsNotReachableOnThisMachinesOtherAddresses) {
  DrainableMainQueue main;
  Harness harness(main, {.loopback = true, .port = 0});
  const std::uint16_t port = harness.start();
  ASSERT_NE(port, 0);
  for (const auto& interface : platform::NetworkPathNetlink::readCurrentPath().availableInterfaces) {
    for (const auto& octets : interface.ipv4Addresses) {
      const auto address = asio::ip::address_v4(octets);
      SCOPED_TRACE(address.to_string());
      asio::io_context io;
      asio::ip::tcp::socket socket(io);
      std::error_code error;
      socket.connect({address, port}, error);
      EXPECT_EQ(error, asio::error::connection_refused);
    }
  }
}

}  // namespace
}  // namespace quandrel
