#include "engine/pairing/local_network_address.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quandrel {
namespace {

TEST(LocalNetworkAddress, IsSafeIPv4AcceptsOnlyPrivateAndLinkLocalDottedQuads) {
  const char* accepted[] = {
      "10.0.0.1",      "10.255.255.255", "172.16.0.0", "172.31.255.255", "172.31.0.9",  "192.168.0.0",
      "192.168.01.2",  "010.0.0.1",      "169.254.10.2", "169.254.3.4",  "10.000.000.001",
  };
  const char* refused[] = {
      "",              "192.168.1.300", "192.168.1.",   "192.168..1",   " 192.168.1.2", "192.168.1.2 ",
      "192.168.1.2\n", "+10.0.0.1",     "-10.0.0.1",    "172.32.0.1",   "172.15.255.255", "127.0.0.1",
      "169.253.1.1",   "169.254",       "203.0.113.7",  "8.8.8.8",      "0.0.0.0",       "100.64.0.1",
      "224.0.0.1",     "255.255.255.255", "192.168.1",  "192.168.1.2.3", "10..0.1",      "10.0.0.0x1",
      "0x0A.0.0.1",    "10.0.0.1/8",    "fe80::1",      "::ffff:10.0.0.1", "localhost",  "10.0.0.２",
      "192.168.1.1000000000000000000000",
  };
  for (const char* host : accepted) EXPECT_TRUE(LocalNetworkAddress::isSafeIPv4(host)) << host;
  for (const char* host : refused) EXPECT_FALSE(LocalNetworkAddress::isSafeIPv4(host)) << host;
  EXPECT_FALSE(LocalNetworkAddress::isSafeIPv4(std::string_view("10.0.0.1\0", 9)));
}

TEST(LocalNetworkAddress, CanonicalTextDropsLeadingZerosOfSafeAddressesOnly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"010.0.0.1", "10.0.0.1"},
      {"192.168.001.020", "192.168.1.20"},
      {"10.000.000.000", "10.0.0.0"},
      {"169.254.3.4", "169.254.3.4"},
      {"127.0.0.1", std::nullopt},
      {"08.8.8.8", std::nullopt},
      {"10.0.0.1 ", std::nullopt},
  };
  for (const auto& [host, canonical] : cases) EXPECT_EQ(LocalNetworkAddress::canonicalIPv4(host), canonical) << host;
}

TEST(LocalNetworkAddress, TypedAddressesAreTrimmedAndMustBeWrittenCanonically) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"192.168.1.20", "192.168.1.20"},
      {" 192.168.1.20\n", "192.168.1.20"},
      {"\t169.254.3.4 ", "169.254.3.4"},
      {"010.0.0.1", std::nullopt},
      {"192.168.01.20", std::nullopt},
      {"10.0.0.00", std::nullopt},
      {"10.0.0.0", "10.0.0.0"},
      {"1.2.3", std::nullopt},
      {"8.8.8.8", std::nullopt},
      {"10.0. 0.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(LocalNetworkAddress::typedIPv4(text), address) << text;
}

TEST(LocalNetworkAddress, SafeIPv4OfTheInterfacesIsSortedUniqueAndSafe) {
  const std::vector<LocalIPv4Interface> interfaces{
      {"wlan0", IPv4Address{{192, 168, 1, 9}}, true, true},  {"eth0", IPv4Address{{192, 168, 1, 9}}, false, true},
      {"eth1", IPv4Address{{203, 0, 113, 7}}, false, true},  {"tun0", IPv4Address{{100, 64, 0, 2}}, false, false},
      {"docker0", IPv4Address{{172, 17, 0, 1}}, false, false}, {"eth2", IPv4Address{{10, 0, 0, 20}}, false, true},
  };
  EXPECT_EQ(LocalNetworkAddress::safeIPv4(interfaces),
            (std::vector<std::string>{"10.0.0.20", "172.17.0.1", "192.168.1.9"}));
  EXPECT_TRUE(LocalNetworkAddress::safeIPv4({}).empty());
}

TEST(LocalNetworkAddress, BestPeerHostPrefersTheLongestSharedPrefix) {
  using Hosts = std::vector<std::string>;
  struct Case {
    Hosts hosts;
    Hosts local;
    std::optional<std::string> best;
  };
  const Case cases[] = {
      {{"203.0.113.7", "10.0.0.2", "192.168.7.9", "192.168.1.20"}, {"192.168.1.5"}, "192.168.1.20"},
      {{"192.168.2.1", "10.0.9.9"}, {"10.0.0.4", "192.168.1.5"}, "192.168.2.1"},  // tie keeps the earlier
      {{"10.0.9.9", "192.168.2.1"}, {"10.0.0.4", "192.168.1.5"}, "10.0.9.9"},
      {{"8.8.8.8", "172.16.0.9", "10.0.0.1"}, {}, "172.16.0.9"},  // no local address: first safe one
      {{"192.168.001.020"}, {"192.168.1.5"}, "192.168.1.20"},       // returned in canonical form
      {{"192.168.1.20", "192.168.001.020"}, {"192.168.1.20"}, "192.168.1.20"},
      {{}, {"192.168.1.5"}, std::nullopt},
      {{"127.0.0.1", "example.com", "8.8.8.8"}, {"192.168.1.5"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalNetworkAddress::bestPeerHost(c.hosts, c.local), c.best) << (c.hosts.empty() ? "" : c.hosts[0]);
  }
}

}  // namespace
}  // namespace quandrel
