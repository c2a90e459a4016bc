#include "engine/transport/network_error.h"

#include <utility>

#include <asio/error.hpp>

#include "runtime/unicode.h"

namespace quandrel {

NetworkError NetworkError::posix(std::int32_t code) {
  return posix(code, std::generic_category().message(code));
}

NetworkError NetworkError::posix(std::int32_t code, std::string description) {
  return {Kind::posix, code, std::move(description)};
}

NetworkError NetworkError::dns(std::int32_t code, std::string description) {
  return {Kind::dns, code, std::move(description)};
}

NetworkError NetworkError::tls(std::int32_t code, std::string description) {
  return {Kind::tls, code, std::move(description)};
}

NetworkError NetworkError::other(std::string description) { return {Kind::other, 0, std::move(description)}; }

NetworkError NetworkError::fromErrorCode(const std::error_code& error) {
  const std::error_category& category = error.category();
  // asio reports operating-system errors in a system category of its own.
  if (category == std::system_category() || category == std::generic_category() ||
      category == asio::error::get_system_category())
    return posix(error.value(), error.message());
  if (category == asio::error::get_netdb_category() || category == asio::error::get_addrinfo_category())
    return dns(error.value(), error.message());
  return other(error.message());
}

namespace {

// Full case folding; text that is not well-formed UTF-8 is folded byte by
// byte in the ASCII range, which is all the phrase needs.
std::string folded(std::string_view text) {
  if (auto result = caseFold(text)) return std::move(*result);
  std::string ascii(text);
  for (char& c : ascii)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ascii;
}

}  // namespace

bool isLocalNetworkDenied(const NetworkError& error) {
  if (error.kind == NetworkError::Kind::posix && error.code == kPosixOperationNotPermitted) return true;
  if (error.kind == NetworkError::Kind::dns && error.code == kDnsPolicyDenied) return true;
  return folded(error.description).find(kLocalNetworkProhibited) != std::string::npos;
}

std::int64_t diagnosticError(const ConnectionState& state) {
  if (state.phase != ConnectionState::Phase::failed || !state.error) return 0;
  switch (state.error->kind) {
    case NetworkError::Kind::posix:
    case NetworkError::Kind::dns:
    case NetworkError::Kind::tls:
      return state.error->code;
    case NetworkError::Kind::other:
      return 0;
  }
  return 0;
}

}  // namespace quandrel
