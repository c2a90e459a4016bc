// Two lanes with discovery on, on two machines of a private link, each
// advertising and browsing through its own real Avahi daemon: the nearby list
// shows the other device, under its trusted name once it is trusted, and the
// lane connects to the endpoint the browse resolved.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/transport/lane_test_support.h"
#include "engine/transport/net/tls_network.h"
#include "engine/transport/peer_transport.h"
#include "engine/transport/shared_network_path_observer.h"
#include "platform/linux/testing/avahi_network.h"
#include "platform/queued_services.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"

namespace quandrel {
namespace {

using testing::AvahiNetwork;
using testing::AvahiNetworkTest;
using NearbyPeer = PeerTransport::NearbyPeer;

constexpr std::string_view kServiceType = "_quandrel._tcp";
// Long enough for announcements, resolution and a reconnection to cross the link.
constexpr double kLanePatience = 20;

// One device: its identity, its Avahi backend and one lane, with what the
// lane reported on the main queue.
struct Device {
  std::shared_ptr<const DeviceIdentity> identity = testing::makeScratchIdentity();
  // The device's Avahi backend; its lane gets a service over it for the lane
  // queue, as the Linux platform makes them.
  std::shared_ptr<platform::ServiceDiscovery> discovery;
  std::shared_ptr<PeerTransport> lane;
  std::uint16_t port = 0;
  std::vector<NearbyPeer> nearby;
  int nearbyReports = 0;
  std::vector<Uuid> ready;
  std::vector<int> statuses;

  std::string idText() const { return identity->id().toString(); }
  const NearbyPeer* sees(const Device& other) const {
    auto found = std::find_if(nearby.begin(), nearby.end(), [&](const NearbyPeer& p) { return p.id == other.idText(); });
    return found == nearby.end() ? nullptr : &*found;
  }
  TrustedPeer trustedAs(std::string name) const {
    return TrustedPeer(identity->id(), std::move(name), identity->certificate(), false);
  }
};

class LaneDiscoveryIntegrationTest : public AvahiNetworkTest {
protected:
  void SetUp() override {
    AvahiNetworkTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(startBothDaemons());
  }
  void TearDown() override {
    // Lanes go before their backends, backends before the daemons.
    for (Device* device : {&a_, &b_}) {
      if (device->lane) {
        device->lane->stop();
        device->lane.reset();
      }
      device->discovery.reset();
    }
    main_.drain();
    network_->leaveNetwork();
    network_->stopDaemons();
  }

  // Makes `device`'s lane with the calling thread in the network it is to
  // live in (its queue thread, and so its sockets, stay there).
  void open(Device& device, std::vector<TrustedPeer> trust) {
    PeerTransport::Options options;
    options.loopbackOnly = false;
    options.listenPort = 0;
    options.discover = true;
    options.serviceType = std::string(kServiceType);
    PeerTransport::Services services{
        .network = tls_,
        .mainQueue = main_,
        .makeQueue = SerialEngineQueue::factory(),
        .recorder = testing::quietRecorder(),
        .discovery = platform::queuedServiceDiscoveryFactory(device.discovery),
        .pathObserver = *pathObserver_,
    };
    device.lane = PeerTransport::make(device.identity, options, services);
    device.lane->onListening = [&device](std::uint16_t port) { device.port = port; };
    device.lane->onNearby = [&device](const std::vector<NearbyPeer>& peers) {
      device.nearby = peers;
      ++device.nearbyReports;
    };
    device.lane->onReady = [&device](const Uuid& peer, const Uuid&) { device.ready.push_back(peer); };
    device.lane->onStatus = [&device](LaneStatus status) { device.statuses.push_back(static_cast<int>(status)); };
    device.lane->updateTrust(std::move(trust));
    device.lane->start();
  }

  template <typename Predicate>
  bool waitFor(Predicate done, double seconds = kLanePatience) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    main_.drain();
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      main_.waitAndDrain(0.05);
    }
    return true;
  }

  static AvahiNetwork& network() { return *network_; }

  DrainableMainQueue main_;
  net::TlsNetwork tls_;
  testing::QuietPathObserver pathObserver_;
  Device a_;  // on the local machine, 10.77.0.1
  Device b_;  // on the peer machine, 10.77.0.2

private:
};

TEST_F(LaneDiscoveryIntegrationTest, APeerIsListedByIdThenByItsTrustedNameAndReachedAtItsResolvedEndpoint) {
  a_.discovery = network().connectLocal();
  b_.discovery = network().connectPeer();
  ASSERT_TRUE(a_.discovery && b_.discovery);
  // A already trusts B; B does not know A yet.
  ASSERT_NO_FATAL_FAILURE(network().enterLocalNetwork());
  open(a_, {b_.trustedAs("Bravo")});
  ASSERT_NO_FATAL_FAILURE(network().enterPeerNetwork());
  open(b_, {});
  network().leaveNetwork();
  ASSERT_TRUE(waitFor([&] { return a_.port != 0 && b_.port != 0; }));

  // Untrusted: listed under its UUID text (first, maybe, before the browse
  // has resolved it), then at the address and port resolved across the link;
  // never connected.
  auto resolved = [](const NearbyPeer* peer) { return peer != nullptr && peer->endpoint.address.has_value(); };
  ASSERT_TRUE(waitFor([&] { return resolved(b_.sees(a_)); })) << network().logs();
  const NearbyPeer seen = *b_.sees(a_);
  EXPECT_EQ(seen.name, a_.idText());
  EXPECT_EQ(seen.endpoint.address, net::Endpoint::parse(AvahiNetwork::kLocalAddress, a_.port));
  EXPECT_EQ(b_.nearby.size(), 1u) << "a lane never lists its own advertisement";
  ASSERT_TRUE(waitFor([&] { return resolved(a_.sees(b_)); })) << network().logs();
  EXPECT_EQ(a_.sees(b_)->name, "Bravo");
  EXPECT_EQ(a_.sees(b_)->endpoint.address, net::Endpoint::parse(AvahiNetwork::kPeerAddress, b_.port));

  EXPECT_TRUE(b_.ready.empty()) << "an untrusted device is never connected";

  // Trusted: B connects to the endpoint it discovered, over the link.
  b_.lane->updateTrust({a_.trustedAs("Alpha")});
  ASSERT_TRUE(waitFor([&] {
    return std::count(a_.ready.begin(), a_.ready.end(), b_.identity->id()) > 0 &&
           std::count(b_.ready.begin(), b_.ready.end(), a_.identity->id()) > 0;
  })) << "statuses of B: " << ::testing::PrintToString(b_.statuses);

  // The next browse report lists A under its trusted name; a restarted lane
  // browses afresh.
  bool stopped = false;
  b_.lane->stop([&] { stopped = true; });
  ASSERT_TRUE(waitFor([&] { return stopped; }));
  b_.nearby.clear();
  b_.lane->start();
  ASSERT_TRUE(waitFor([&] { return resolved(b_.sees(a_)); })) << network().logs();
  EXPECT_EQ(b_.sees(a_)->name, "Alpha");
  EXPECT_EQ(b_.sees(a_)->endpoint, seen.endpoint);

  // A stopping withdraws its advertisement: B's list empties.
  stopped = false;
  a_.lane->stop([&] { stopped = true; });
  ASSERT_TRUE(waitFor([&] { return stopped; }));
  EXPECT_TRUE(waitFor([&] { return b_.sees(a_) == nullptr; })) << network().logs();
}

}  // namespace
}  // namespace quandrel
