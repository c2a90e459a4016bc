#include "engine/transport/net/endpoint.h"

#include <gtest/gtest.h>

namespace quandrel::net {
namespace {

TEST(EndpointTest, TakesOnlyIPv4TextAndKeepsItsCanonicalForm) {
  struct Case {
    const char* host;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"192.168.1.20", "192.168.1.20:42470"},
      {"010.000.0.001", "10.0.0.1:42470"},
      {"127.0.0.1", "127.0.0.1:42470"},
      {"localhost", std::nullopt},
      {"peer.local", std::nullopt},
      {"192.168.1", std::nullopt},
      {"192.168.1.256", std::nullopt},
      {" 10.0.0.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.host);
    const auto endpoint = Endpoint::parse(item.host, 42470);
    ASSERT_EQ(endpoint.has_value(), item.text.has_value());
    if (endpoint) {
      EXPECT_EQ(endpoint->toString(), *item.text);
    }
  }
  EXPECT_EQ(Endpoint::loopback(9), Endpoint::parse("127.0.0.1", 9));
  EXPECT_EQ(Endpoint::parse("010.0.0.1", 1)->host(), "10.0.0.1");
}

}  // namespace
}  // namespace quandrel::net
