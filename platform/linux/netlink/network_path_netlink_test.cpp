#include "platform/linux/netlink/network_path_netlink.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

using Link = NetworkPathNetlink::Link;

TEST(NetworkPathNetlinkTest, DefaultRoutesOfTheIPv4Table) {
  struct Case {
    const char* line;
    std::optional<std::string> interface;
  };
  const Case cases[] = {
      {"Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT", std::nullopt},
      {"eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0", "eth0"},
      {"wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0   ", "wlan0"},
      {"eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0", std::nullopt},   // a subnet route
      {"eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0", std::nullopt},   // not up
      {"eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0", std::nullopt},   // reject route
      {"eth0\t00000000\t010200C0\t0003\t0\t0\t0\t80000000\t0\t0\t0", std::nullopt},   // half the space
      {"eth0\t00000000\t010200C0\tzz\t0\t0\t0\t00000000\t0\t0\t0", std::nullopt},     // garbage
      {"eth0\t00000000", std::nullopt},                                               // cut short
      {"../x\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0", std::nullopt},   // not a name
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkPathNetlink::defaultRouteInterfaceIPv4(c.line), c.interface) << c.line;
}

TEST(NetworkPathNetlinkTest, DefaultRoutesOfTheIPv6Table) {
  struct Case {
    const char* line;
    std::optional<std::string> interface;
  };
  const Case cases[] = {
      {"00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
       "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0",
       "eth0"},
      // The kernel's unreachable default on the loopback interface.
      {"00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
       "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo",
       std::nullopt},
      {"fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
       "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0",
       std::nullopt},
      {"00000000000000000000000000000000 08 00000000000000000000000000000000 00 "
       "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0",
       std::nullopt},
      {"00000000000000000000000000000000 00 00000000000000000000000000000000 00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkPathNetlink::defaultRouteInterfaceIPv6(c.line), c.interface) << c.line;
}

TEST(NetworkPathNetlinkTest, BestIPv4DefaultRouteIsTheLowestMetricRouteToEverywhere) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
      "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "enp3s0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "tun0\t00000000\t00000000\t0000\t0\t0\t1\t00000000\t0\t0\t0\n"  // not up
      "broken\tzz\n"
      "enp3s0\t0000000A\t00000000\t0001\t0\t0\t100\t000000FF\t0\t0\t0\n";
  EXPECT_EQ(NetworkPathNetlink::bestDefaultRouteIPv4(table), "enp3s0");
  EXPECT_EQ(NetworkPathNetlink::bestDefaultRouteIPv4("Iface\tDestination\n"), std::nullopt);
  EXPECT_EQ(NetworkPathNetlink::bestDefaultRouteIPv4(""), std::nullopt);
  EXPECT_EQ(NetworkPathNetlink::deviceName("eth0:1"), "eth0");
  EXPECT_EQ(NetworkPathNetlink::deviceName("eth0"), "eth0");
}

TEST(NetworkPathNetlinkTest, PathFromLinks) {
  const std::vector<Link> links{
      {"lo", true, true, true, true, InterfaceType::loopback},
      {"eth0", true, true, false, true, InterfaceType::wiredEthernet, {{192, 168, 1, 2}, {10, 0, 0, 2}}, true},
      {"eth1", true, true, false, true, InterfaceType::wiredEthernet, {}, true},
      {"wlan0", true, true, false, true, InterfaceType::wifi},
      {"eth2", true, false, false, true, InterfaceType::wiredEthernet},  // no carrier
      {"eth3", false, false, false, true, InterfaceType::wiredEthernet},  // down
      {"tun0", true, true, false, false, InterfaceType::other},           // no address
  };
  const NetworkPathUpdate update = NetworkPathNetlink::pathFrom(links, {"eth0", "lo", "eth3"}, "eth0");
  EXPECT_EQ(update.status, NetworkPathUpdate::Status::satisfied);
  EXPECT_EQ(update.availableInterfaces,
            (std::vector<NetworkInterface>{
                {"eth0", InterfaceType::wiredEthernet, {{192, 168, 1, 2}, {10, 0, 0, 2}}, true, true},
                {"eth1", InterfaceType::wiredEthernet, {}, false, true},
                {"wlan0", InterfaceType::wifi}}));
  // Only the types of available interfaces that carry a default route.
  EXPECT_EQ(update.usedTypes, std::vector<InterfaceType>{InterfaceType::wiredEthernet});

  const NetworkPathUpdate onlyLoopback = NetworkPathNetlink::pathFrom({links[0], links[4]}, {"lo"});
  EXPECT_EQ(onlyLoopback.status, NetworkPathUpdate::Status::unsatisfied);
  EXPECT_TRUE(onlyLoopback.availableInterfaces.empty());
  EXPECT_TRUE(onlyLoopback.usedTypes.empty());
}

}  // namespace
}  // namespace quandrel::platform
