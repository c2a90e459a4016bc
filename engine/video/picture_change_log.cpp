#include "engine/video/picture_change_log.h"

#include <algorithm>

namespace quandrel {

platform::PictureRect unitedRect(const platform::PictureRect& a, const platform::PictureRect& b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const int left = std::min(a.x, b.x);
  const int top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width);
  const int bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

bool containsRect(const platform::PictureRect& outer, const platform::PictureRect& inner) {
  if (inner.width <= 0 || inner.height <= 0) return true;
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

std::uint64_t PictureChangeLog::record(std::optional<platform::PictureRect> changed) {
  changes_.push_back(changed);
  if (changes_.size() > kKept) changes_.pop_front();
  return ++latest_;
}

std::optional<platform::PictureRect> PictureChangeLog::since(std::uint64_t from) const {
  if (from == 0 || from > latest_) return std::nullopt;
  const std::uint64_t steps = latest_ - from;
  if (steps > changes_.size()) return std::nullopt;
  platform::PictureRect around;
  for (std::size_t index = changes_.size() - steps; index < changes_.size(); ++index) {
    if (!changes_[index]) return std::nullopt;
    around = unitedRect(around, *changes_[index]);
  }
  return around;
}

}  // namespace quandrel
