#include "engine/transport/network_error.h"

#include <cerrno>
#include <limits>
#include <string>

#include <asio/error.hpp>
#include <gtest/gtest.h>

namespace quandrel {
namespace {

using Kind = NetworkError::Kind;
using Phase = ConnectionState::Phase;

TEST(NetworkErrorTest, LocalNetworkDenied) {
  struct Case {
    NetworkError error;
    bool denied;
  };
  const Case cases[] = {
      {NetworkError::posix(EPERM), true},
      {NetworkError::posix(EPERM, "anything at all"), true},
      {NetworkError::posix(ECONNREFUSED), false},
      {NetworkError::posix(EACCES, "Permission denied"), false},
      {NetworkError::posix(ECONNREFUSED, "Connection refused: local network prohibited"), true},
      {NetworkError::dns(-65570, ""), true},
      {NetworkError::dns(-65569, "timed out"), false},
      {NetworkError::dns(-65569, "Local Network Prohibited"), true},
      {NetworkError::dns(1, "policy"), false},
      {NetworkError::tls(1, "bad certificate"), false},  // code 1 means EPERM only for POSIX errors
      {NetworkError::tls(-65570, "bad certificate"), false},
      {NetworkError::tls(-9806, "LOCAL NETWORK PROHIBITED by policy"), true},
      {NetworkError::other("Local network prohibited"), true},
      {NetworkError::other("LOCAL NETWOR\u212A PROHIBITED"), true},  // Kelvin sign folds to "k"
      {NetworkError::other("local network prohibited \xFF\xFE"), true},  // not UTF-8: still matched
      {NetworkError::other("local network is prohibited"), false},
      {NetworkError::other("local\u00A0network prohibited"), false},
      {NetworkError::other(""), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isLocalNetworkDenied(c.error), c.denied) << c.error.description << " / code " << c.error.code;
}

TEST(NetworkErrorTest, DiagnosticErrorOfConnectionStates) {
  struct Case {
    ConnectionState state;
    std::int64_t expected;
  };
  const Case cases[] = {
      {ConnectionState::failed(NetworkError::posix(ECONNREFUSED)), ECONNREFUSED},
      {ConnectionState::failed(NetworkError::dns(-65554, "no such record")), -65554},
      {ConnectionState::failed(NetworkError::tls(-9807, "bad chain")), -9807},
      {ConnectionState::failed(NetworkError::tls(std::numeric_limits<std::int32_t>::min(), "")),
       std::numeric_limits<std::int32_t>::min()},
      {ConnectionState::failed(NetworkError::other("end of stream")), 0},
      {ConnectionState::waiting(NetworkError::posix(ECONNREFUSED)), 0},
      {ConnectionState{Phase::cancelled, NetworkError::posix(ECONNREFUSED)}, 0},
      {ConnectionState{Phase::setup, {}}, 0},
      {ConnectionState{Phase::preparing, {}}, 0},
      {ConnectionState{Phase::ready, {}}, 0},
      {ConnectionState{Phase::failed, {}}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(diagnosticError(c.state), c.expected) << "phase " << static_cast<int>(c.state.phase);
}

TEST(NetworkErrorTest, FromErrorCode) {
  struct Case {
    std::error_code error;
    Kind kind;
    std::int32_t code;
  };
  const Case cases[] = {
      {std::error_code(ECONNREFUSED, std::system_category()), Kind::posix, ECONNREFUSED},
      {std::make_error_code(std::errc::operation_not_permitted), Kind::posix, EPERM},
      {asio::error::connection_reset, Kind::posix, ECONNRESET},
      {asio::error::host_not_found, Kind::dns, static_cast<std::int32_t>(asio::error::host_not_found)},
      {asio::error::service_not_found, Kind::dns, static_cast<std::int32_t>(asio::error::service_not_found)},
      {asio::error::eof, Kind::other, 0},
  };
  for (const auto& c : cases) {
    const NetworkError error = NetworkError::fromErrorCode(c.error);
    EXPECT_EQ(error.kind, c.kind) << c.error.message();
    EXPECT_EQ(error.code, c.code) << c.error.message();
    EXPECT_EQ(error.description, c.error.message());
  }
  // An EPERM from a socket call is what the classification sees as denied access.
  EXPECT_TRUE(isLocalNetworkDenied(NetworkError::fromErrorCode(std::error_code(EPERM, std::system_category()))));
}

}  // namespace
}  // namespace quandrel
