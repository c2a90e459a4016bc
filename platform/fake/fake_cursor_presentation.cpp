#include "platform/fake/fake_cursor_presentation.h"

#include <cmath>

namespace quandrel::platform {

namespace {

bool finite(NativePoint point) { return std::isfinite(point.x) && std::isfinite(point.y); }

}  // namespace

bool FakeCursorPresentation::hide() {
  std::lock_guard lock(mutex_);
  if (failHide_) return record(Call::hide, std::nullopt, false);
  ++hides_;
  return record(Call::hide, std::nullopt, true);
}

void FakeCursorPresentation::show() {
  std::lock_guard lock(mutex_);
  if (hides_ > 0) {
    --hides_;
  } else {
    ++unbalancedShows_;
  }
  record(Call::show, std::nullopt, true);
}

bool FakeCursorPresentation::associate(bool attached) {
  std::lock_guard lock(mutex_);
  const Call call = attached ? Call::attach : Call::detach;
  if (failAssociate_ == attached) return record(call, std::nullopt, false);
  attached_ = attached;
  return record(call, std::nullopt, true);
}

bool FakeCursorPresentation::warp(NativePoint point) {
  std::lock_guard lock(mutex_);
  if (failWarp_ || !finite(point)) return record(Call::warp, point, false);
  location_ = point;
  return record(Call::warp, point, true);
}

bool FakeCursorPresentation::placeLocal(NativePoint point) {
  std::lock_guard lock(mutex_);
  if (failPlaceLocal_ || !finite(point)) return record(Call::placeLocal, point, false);
  location_ = point;
  return record(Call::placeLocal, point, true);
}

void FakeCursorPresentation::failHide(bool failing) {
  std::lock_guard lock(mutex_);
  failHide_ = failing;
}

void FakeCursorPresentation::failAssociate(std::optional<bool> attached) {
  std::lock_guard lock(mutex_);
  failAssociate_ = attached;
}

void FakeCursorPresentation::failWarp(bool failing) {
  std::lock_guard lock(mutex_);
  failWarp_ = failing;
}

void FakeCursorPresentation::failPlaceLocal(bool failing) {
  std::lock_guard lock(mutex_);
  failPlaceLocal_ = failing;
}

std::vector<FakeCursorPresentation::Record> FakeCursorPresentation::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<FakeCursorPresentation::Call> FakeCursorPresentation::callKinds() const {
  std::lock_guard lock(mutex_);
  std::vector<Call> kinds;
  for (const auto& record : calls_) kinds.push_back(record.call);
  return kinds;
}

void FakeCursorPresentation::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

int FakeCursorPresentation::outstandingHides() const {
  std::lock_guard lock(mutex_);
  return hides_;
}

int FakeCursorPresentation::unbalancedShows() const {
  std::lock_guard lock(mutex_);
  return unbalancedShows_;
}

bool FakeCursorPresentation::attached() const {
  std::lock_guard lock(mutex_);
  return attached_;
}

NativePoint FakeCursorPresentation::location() const {
  std::lock_guard lock(mutex_);
  return location_;
}

bool FakeCursorPresentation::record(Call call, std::optional<NativePoint> point, bool succeeded) {
  calls_.push_back({call, point, succeeded});
  return succeeded;
}

}  // namespace quandrel::platform
