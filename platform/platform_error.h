#pragma once

#include <expected>
#include <memory>
#include <string>

namespace quandrel::platform {

// Why a platform service, or one of its operations, could not be had.
struct PlatformError {
  enum class Code {
    // This platform (or this machine's configuration) has no such service:
    // the feature behaves as it does when the capability is missing.
    unavailable,
    // The service exists but did not work now (its daemon is not running, a
    // system call failed, an answer did not come); trying later may succeed.
    failed,
  };

  Code code = Code::failed;
  // For the log only: never shown to a user, never parsed.
  std::string reason;

  static PlatformError unavailable(std::string reason) { return {Code::unavailable, std::move(reason)}; }
  static PlatformError failed(std::string reason) { return {Code::failed, std::move(reason)}; }

  friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

// A made service, or why there is none. Never a null pointer.
template <typename Service>
using Created = std::expected<std::unique_ptr<Service>, PlatformError>;

}  // namespace quandrel::platform
