#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/cursor_control.h"

namespace quandrel::platform {

// A pointer that tests place and read. FakeEventPoster moves it to the
// location of every pointer event it posts, so a posted move "lands" unless
// the test pins the pointer elsewhere.
class FakeCursorControl final : public CursorControl {
public:
  std::optional<NativePoint> location() override {
    std::lock_guard lock(mutex_);
    if (!readable_) return std::nullopt;
    return location_;
  }
  bool warp(NativePoint point) override {
    std::lock_guard lock(mutex_);
    warps_.push_back(point);
    moveLocked(point);
    return true;
  }

  // Where a posted pointer event or a warp puts the pointer (unless pinned).
  void moveTo(NativePoint point) {
    std::lock_guard lock(mutex_);
    moveLocked(point);
  }
  // Knob: places the pointer.
  void setLocation(NativePoint point) {
    std::lock_guard lock(mutex_);
    location_ = point;
  }
  // Knob: while set, the pointer stays at this point whatever moves it.
  void pin(std::optional<NativePoint> point) {
    std::lock_guard lock(mutex_);
    pinned_ = point;
    if (point) location_ = *point;
  }
  // Knob: while false, `location` answers nothing.
  void setReadable(bool readable) {
    std::lock_guard lock(mutex_);
    readable_ = readable;
  }
  std::vector<NativePoint> warps() const {
    std::lock_guard lock(mutex_);
    return warps_;
  }

private:
  void moveLocked(NativePoint point) { location_ = pinned_ ? *pinned_ : point; }

  mutable std::mutex mutex_;
  NativePoint location_;
  std::optional<NativePoint> pinned_;
  bool readable_ = true;
  std::vector<NativePoint> warps_;
};

}  // namespace quandrel::platform
