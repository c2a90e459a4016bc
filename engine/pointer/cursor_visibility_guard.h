#pragma once

#include <functional>

namespace quandrel {

// A balanced hide of the cursor: at most one hide outstanding, shown again
// by `release` or destruction. Main thread only.
class CursorVisibilityGuard {
public:
  // `hide` answers whether the cursor was hidden; `show` gives that back.
  CursorVisibilityGuard(std::function<bool()> hide, std::function<void()> show)
      : hide_(std::move(hide)), show_(std::move(show)) {}
  ~CursorVisibilityGuard() { release(); }
  CursorVisibilityGuard(const CursorVisibilityGuard&) = delete;
  CursorVisibilityGuard& operator=(const CursorVisibilityGuard&) = delete;

  // Hides the cursor unless this guard already does; true when the guard
  // hides it afterwards.
  bool acquire();
  // Shows the cursor when this guard hides it; otherwise nothing.
  void release();
  bool isActive() const { return isActive_; }

private:
  const std::function<bool()> hide_;
  const std::function<void()> show_;
  bool isActive_ = false;
};

}  // namespace quandrel
