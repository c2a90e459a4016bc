#include "platform/fake/fake_login_items.h"

namespace quandrel::platform {

LoginItems::Status FakeLoginItems::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::expected<void, PlatformError> FakeLoginItems::enable() {
  std::lock_guard lock(mutex_);
  ++enables_;
  if (enableFailure_) return std::unexpected(*enableFailure_);
  status_ = requireApproval_ ? Status::requiresApproval : Status::enabled;
  return {};
}

std::expected<void, PlatformError> FakeLoginItems::disable() {
  std::lock_guard lock(mutex_);
  ++disables_;
  if (disableFailure_) return std::unexpected(*disableFailure_);
  status_ = Status::notRegistered;
  return {};
}

void FakeLoginItems::setStatus(Status status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void FakeLoginItems::failEnable(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  enableFailure_ = std::move(error);
}

void FakeLoginItems::failDisable(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  disableFailure_ = std::move(error);
}

void FakeLoginItems::requireApproval(bool required) {
  std::lock_guard lock(mutex_);
  requireApproval_ = required;
}

int FakeLoginItems::enableCount() const {
  std::lock_guard lock(mutex_);
  return enables_;
}

int FakeLoginItems::disableCount() const {
  std::lock_guard lock(mutex_);
  return disables_;
}

}  // namespace quandrel::platform
