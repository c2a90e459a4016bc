#include "engine/transport/local_ipv4_interface.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

LocalIPv4Interface item(std::string name, std::string_view address, bool isDefaultRoute, bool isPhysical) {
  return LocalIPv4Interface{std::move(name), IPv4Address::parse(address).value(), isDefaultRoute, isPhysical};
}

TEST(LocalIPv4Interface, AnnouncedHostsAreSafeUniqueAndSorted) {
  const std::vector<LocalIPv4Interface> interfaces{
      item("wlan0", "192.168.1.9", true, true),   item("wlan0", "192.168.1.10", true, true),
      item("eth0", "192.168.1.9", false, true),   item("eth1", "203.0.113.7", false, true),
      item("tun0", "100.64.0.2", false, false),   item("docker0", "172.17.0.1", false, false),
  };
  EXPECT_EQ(announcedIPv4Hosts(interfaces, 8),
            (std::vector<std::string>{"172.17.0.1", "192.168.1.10", "192.168.1.9"}));
  EXPECT_TRUE(announcedIPv4Hosts({}, 8).empty());
}

TEST(LocalIPv4Interface, ManyAddressesKeepDefaultRouteThenPhysicalOnes) {
  // Twelve container bridges sort before the real addresses and would crowd
  // them out of an eight-host card.
  std::vector<LocalIPv4Interface> interfaces;
  for (int i = 0; i < 12; ++i) {
    interfaces.push_back(item("br-" + std::to_string(i), "10.0." + std::to_string(i) + ".1", false, false));
  }
  interfaces.push_back(item("enp3s0", "192.168.7.3", false, true));
  interfaces.push_back(item("wlp2s0", "192.168.1.20", true, true));
  interfaces.push_back(item("virbr0", "169.254.1.1", false, false));

  const auto hosts = announcedIPv4Hosts(interfaces, 8);
  EXPECT_EQ(hosts, (std::vector<std::string>{"10.0.0.1", "10.0.1.1", "10.0.2.1", "10.0.3.1", "10.0.4.1",
                                             "10.0.5.1", "192.168.1.20", "192.168.7.3"}));
  EXPECT_EQ(announcedIPv4Hosts(interfaces, 1), (std::vector<std::string>{"192.168.1.20"}));
}

}  // namespace
}  // namespace quandrel
