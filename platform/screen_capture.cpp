#include "platform/screen_capture.h"

#include <algorithm>
#include <atomic>

namespace quandrel::platform {

bool ScreenFrame::isValid() const {
  if (width <= 0 || height <= 0 || stride < width * 4 || !pixels) return false;
  return pixels->size() >= static_cast<std::size_t>(stride * (height - 1) + width * 4);
}

PixelRect PixelRect::united(const PixelRect& other) const {
  if (other.isEmpty()) return *this;
  if (isEmpty()) return other;
  const std::int64_t left = std::min(x, other.x);
  const std::int64_t top = std::min(y, other.y);
  const std::int64_t right = std::max(x + width, other.x + other.width);
  const std::int64_t bottom = std::max(y + height, other.y + other.height);
  return {left, top, right - left, bottom - top};
}

PixelRect PixelRect::clipped(const PixelRect& bounds) const {
  const std::int64_t left = std::max(x, bounds.x);
  const std::int64_t top = std::max(y, bounds.y);
  const std::int64_t right = std::min(x + width, bounds.x + bounds.width);
  const std::int64_t bottom = std::min(y + height, bounds.y + bounds.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

std::uint64_t nextScreenFrameSequence() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ScreenFrame::follow(const ScreenFrame& skipped) {
  if (changedSince == 0 || skipped.changedSince == 0 || changedSince != skipped.sequence) {
    forgetChanges();
    return;
  }
  changedSince = skipped.changedSince;
  changed.insert(changed.begin(), skipped.changed.begin(), skipped.changed.end());
  if (changed.size() > kMaximumChangedRects) {
    PixelRect bounds;
    for (const auto& rect : changed) bounds = bounds.united(rect);
    changed = {bounds};
  }
}

}  // namespace quandrel::platform
