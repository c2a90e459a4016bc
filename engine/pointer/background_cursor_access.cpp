#include "engine/pointer/background_cursor_access.h"

namespace quandrel {

BackgroundCursorAccess::BackgroundCursorAccess(std::function<bool(bool)> setEnabled)
    : setEnabled_(std::move(setEnabled)) {}

BackgroundCursorAccess& BackgroundCursorAccess::shared() {
  static BackgroundCursorAccess access([](bool) { return true; });
  return access;
}

bool BackgroundCursorAccess::claim() {
  std::lock_guard lock(mutex_);
  if (claims_ == 0 && !(setEnabled_ && setEnabled_(true))) return false;
  ++claims_;
  return true;
}

void BackgroundCursorAccess::release() {
  std::lock_guard lock(mutex_);
  if (claims_ <= 0) return;
  if (--claims_ == 0 && setEnabled_) (void)setEnabled_(false);
}

int BackgroundCursorAccess::claims() const {
  std::lock_guard lock(mutex_);
  return claims_;
}

}  // namespace quandrel
