#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quandrel {

// An error of the network layer, reduced to what the rest of the system acts
// on: which family its code belongs to, the code, and the layer's own text.
struct NetworkError {
  enum class Kind {
    posix,  // an errno value from a socket call
    dns,    // a resolver or service-discovery code (negative for service-discovery errors)
    tls,    // a TLS/DTLS status of the secure channel
    other,  // anything without a code worth reporting
  };

  Kind kind = Kind::other;
  std::int32_t code = 0;
  std::string description;

  // The POSIX error `code`, described by the system's own text.
  static NetworkError posix(std::int32_t code);
  static NetworkError posix(std::int32_t code, std::string description);
  static NetworkError dns(std::int32_t code, std::string description);
  static NetworkError tls(std::int32_t code, std::string description);
  static NetworkError other(std::string description);
  // Operating-system codes (errno) become POSIX errors, resolver codes DNS
  // errors, everything else (end of stream, library-specific codes) `other`;
  // the description is the code's message.
  static NetworkError fromErrorCode(const std::error_code& error);

  friend bool operator==(const NetworkError&, const NetworkError&) = default;
};

// The state of one network connection, as its state handler sees it; waiting
// and failed states carry the error that put the connection there.
struct ConnectionState {
  enum class Phase { setup, preparing, waiting, ready, failed, cancelled };

  Phase phase = Phase::setup;
  std::optional<NetworkError> error;

  static ConnectionState waiting(NetworkError error) { return {Phase::waiting, std::move(error)}; }
  static ConnectionState failed(NetworkError error) { return {Phase::failed, std::move(error)}; }

  friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
};

// EPERM: the system refused the program access to the network.
inline constexpr std::int32_t kPosixOperationNotPermitted = 1;
// The service-discovery code for a request refused by policy.
inline constexpr std::int32_t kDnsPolicyDenied = -65570;
// Matched case-insensitively inside any error's description.
inline constexpr std::string_view kLocalNetworkProhibited = "local network prohibited";

// True when `error` means that access to the local network is denied: a
// POSIX EPERM, a DNS policy-denied code, or any error whose description
// contains "local network prohibited" (compared with full, locale-independent
// case folding).
bool isLocalNetworkDenied(const NetworkError& error);

// The number a lane records for a connection state: for a failed state the
// POSIX, DNS or TLS code of its error (widened without change of sign), 0 for
// an error of another kind; 0 for every state other than failed.
std::int64_t diagnosticError(const ConnectionState& state);

}  // namespace quandrel
