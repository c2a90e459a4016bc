#pragma once

#include <mutex>
#include <optional>

#include "platform/login_items.h"

namespace quandrel::platform {

// A LoginItems whose state a test sets and reads. `enable` moves the status to
// enabled (or requiresApproval while `requireApproval` is set) and `disable`
// to notRegistered, unless a failure knob is set: then the call fails and
// the status stays.
class FakeLoginItems final : public LoginItems {
public:
  Status status() const override;
  std::expected<void, PlatformError> enable() override;
  std::expected<void, PlatformError> disable() override;

  // --- knobs ---
  void setStatus(Status status);
  void failEnable(std::optional<PlatformError> error);
  void failDisable(std::optional<PlatformError> error);
  void requireApproval(bool required);
  // Calls made so far, failed ones included.
  int enableCount() const;
  int disableCount() const;

private:
  mutable std::mutex mutex_;
  Status status_ = Status::notFound;
  std::optional<PlatformError> enableFailure_;
  std::optional<PlatformError> disableFailure_;
  bool requireApproval_ = false;
  int enables_ = 0;
  int disables_ = 0;
};

}  // namespace quandrel::platform
