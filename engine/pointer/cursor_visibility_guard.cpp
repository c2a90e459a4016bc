#include "engine/pointer/cursor_visibility_guard.h"

namespace quandrel {

bool CursorVisibilityGuard::acquire() {
  if (isActive_) return true;
  isActive_ = hide_ && hide_();
  return isActive_;
}

void CursorVisibilityGuard::release() {
  if (!isActive_) return;
  if (show_) show_();
  isActive_ = false;
}

}  // namespace quandrel
