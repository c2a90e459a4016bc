#include "platform/linux/xcb/capture_frame_pool.h"

#include <atomic>

namespace quandrel::platform {

namespace {

constexpr std::int64_t kPoolBytesPerPixel = 4;

bool contains(const PixelRect& outer, const PixelRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

}  // namespace

CaptureFramePool::CaptureFramePool(std::int64_t width, std::int64_t height) : width_(width), height_(height) {
  // `current_` points into the list: it never grows past this.
  pictures_.reserve(kPictures);
}

void CaptureFramePool::add(std::vector<PixelRect>& rects, const PixelRect& rect) {
  if (rect.isEmpty()) return;
  for (const auto& held : rects) {
    if (contains(held, rect)) return;
  }
  rects.push_back(rect);
  if (rects.size() <= kMaximumReads) return;
  PixelRect bounds;
  for (const auto& held : rects) bounds = bounds.united(held);
  rects = {bounds};
}

CaptureFramePool::Grab CaptureFramePool::begin(const std::optional<std::vector<PixelRect>>& damage) {
  const PixelRect whole{0, 0, width_, height_};
  damage_.reset();
  if (damage && carried_) {
    damage_ = std::move(*carried_);
    for (const auto& rect : *damage) add(*damage_, rect.clipped(whole));
  }
  carried_.emplace();
  for (auto& picture : pictures_) {
    if (!damage_) picture.missedAll = true;
    if (picture.missedAll) continue;
    for (const auto& rect : *damage_) add(picture.missed, rect);
  }
  Picture& picture = choose();
  Grab grab{.pixels = picture.pixels, .reads = {}};
  if (picture.missedAll) {
    grab.reads = {whole};
  } else {
    grab.reads = std::move(picture.missed);
    add(grab.reads, picture.pointer);
  }
  picture.missed.clear();
  picture.missedAll = false;
  picture.pointer = {};
  picture.written = ++grabs_;
  return grab;
}

// The free picture written last (it has missed the least), else a new one.
CaptureFramePool::Picture& CaptureFramePool::choose() {
  Picture* best = nullptr;
  Picture* oldest = nullptr;
  for (auto& picture : pictures_) {
    if (oldest == nullptr || picture.written < oldest->written) oldest = &picture;
    if (picture.pixels.use_count() != 1) continue;
    if (best == nullptr || picture.written > best->written) best = &picture;
  }
  if (best != nullptr) {
    // The last holder's reads of the pixels happen before our writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    current_ = best;
    return *best;
  }
  Picture fresh{.pixels = std::make_shared<std::vector<std::uint8_t>>(
                    static_cast<std::size_t>(width_ * height_ * kPoolBytesPerPixel)),
                .missed = {},
                .missedAll = true,
                .pointer = {},
                .written = 0};
  if (pictures_.size() < kPictures) {
    pictures_.push_back(std::move(fresh));
    current_ = &pictures_.back();
  } else {
    *oldest = std::move(fresh);
    current_ = oldest;
  }
  return *current_;
}

std::optional<std::vector<PixelRect>> CaptureFramePool::finish(PixelRect pointer,
                                                               const std::optional<std::vector<PixelRect>>& late) {
  const PixelRect whole{0, 0, width_, height_};
  pointer = pointer.clipped(whole);
  if (current_ != nullptr) current_->pointer = pointer;
  carried_.reset();
  if (late) {
    carried_.emplace();
    for (const auto& rect : *late) add(*carried_, rect.clipped(whole));
  }
  std::optional<std::vector<PixelRect>> changes;
  if (damage_ && carried_ && previousPointer_) {
    changes = std::move(*damage_);
    for (const auto& rect : *carried_) add(*changes, rect);
    add(*changes, *previousPointer_);
    add(*changes, pointer);
  }
  damage_.reset();
  previousPointer_ = pointer;
  return changes;
}

}  // namespace quandrel::platform
