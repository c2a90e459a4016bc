#include "viewer/ui/software_picture_images.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quandrel {

namespace {

using platform::VideoPicture;

// Buffers kept for reuse: the one shown, one accepted, one on its way to the
// view and one being filled.
constexpr std::size_t kKeptBuffers = 4;
// Images not yet taken by the view: older ones were coalesced away.
constexpr std::size_t kKeptImages = 3;
// States whose parts are kept for buffers that catch up.
constexpr std::size_t kKeptSteps = 8;

}  // namespace

SoftwarePictureImages::SoftwarePictureImages() : pool_(std::make_shared<Pool>()) {}

std::unique_ptr<SoftwarePictureImages::Buffer> SoftwarePictureImages::freeBuffer() {
  {
    std::lock_guard guard(pool_->lock);
    if (!pool_->free.empty()) {
      auto buffer = std::move(pool_->free.back());
      pool_->free.pop_back();
      return buffer;
    }
  }
  return std::make_unique<Buffer>();
}

QImage SoftwarePictureImages::imageOver(std::unique_ptr<Buffer> buffer, const std::shared_ptr<Pool>& pool) {
  struct Cookie {
    std::unique_ptr<Buffer> buffer;
    std::weak_ptr<Pool> pool;
  };
  const VideoPicture& shown = *buffer->shows;
  auto* cookie = new Cookie{std::move(buffer), pool};
  // The conversion writes alpha 255: RGB32 as it is.
  return QImage(
      cookie->buffer->pixels.data(), shown.width, shown.height, static_cast<qsizetype>(shown.width) * 4,
      QImage::Format_RGB32,
      [](void* data) {
        std::unique_ptr<Cookie> done(static_cast<Cookie*>(data));
        auto pool = done->pool.lock();
        if (!pool) return;
        std::lock_guard guard(pool->lock);
        if (pool->free.size() < kKeptBuffers) pool->free.push_back(std::move(done->buffer));
      },
      cookie);
}

// Told by the renderer where it can, found by comparing otherwise.
std::optional<SoftwarePictureImages::Region> SoftwarePictureImages::changeOf(
    const RemoteVideoSurface::Draw& draw) const {
  const VideoPicture& picture = *draw.picture;
  if (!last_) return Region{0, 0, picture.width, picture.height};
  if (draw.changed && draw.previous == last_ && last_->width == picture.width && last_->height == picture.height) {
    const platform::PictureRect& r = *draw.changed;
    if (r.width <= 0 || r.height <= 0) return std::nullopt;
    // Whole chroma blocks, as the conversion takes them.
    const int x = std::max(0, r.x) & ~1;
    const int y = std::max(0, r.y);
    return Region{x, y, std::min(picture.width, r.x + r.width) - x, std::min(picture.height, r.y + r.height) - y};
  }
  return VideoPixelConversion::changedRegion(*last_, picture);
}

void SoftwarePictureImages::prepare(const RemoteVideoSurface::Draw& draw) {
  const auto& picture = draw.picture;
  if (!picture || picture->format != VideoPicture::Format::nv12 || !picture->isValid()) return;
  const std::optional<Region> changed = changeOf(draw);
  const std::uint64_t state = log_.record(
      changed ? std::optional(platform::PictureRect{changed->x, changed->y, changed->width, changed->height})
              : std::optional(platform::PictureRect{}));
  Step step{state, nullptr, {}};
  if (draw.part && draw.changed && draw.previous == last_ && draw.part->format == VideoPicture::Format::bgra &&
      draw.part->width == draw.changed->width && draw.part->height == draw.changed->height) {
    step = Step{state, draw.part, *draw.changed};
  }
  steps_.push_back(std::move(step));
  if (steps_.size() > kKeptSteps) steps_.pop_front();
  auto buffer = freeBuffer();
  std::optional<Region> stale = Region{0, 0, picture->width, picture->height};
  if (buffer->shows == last_) {
    stale = changed;
  } else if (const auto since = buffer->shows ? log_.since(buffer->state) : std::nullopt) {
    stale = since->width > 0 && since->height > 0
                ? std::optional(Region{since->x & ~1, since->y, since->width + (since->x & 1), since->height})
                : std::nullopt;
  } else if (buffer->shows) {
    stale = VideoPixelConversion::changedRegion(*buffer->shows, *picture);
  }
  const std::size_t size = static_cast<std::size_t>(picture->width) * 4 * static_cast<std::size_t>(picture->height);
  const bool fresh = buffer->pixels.size() != size;
  if (fresh) {
    buffer->pixels.resize(size);
    stale = Region{0, 0, picture->width, picture->height};
  }
  const bool copied = stale && !fresh && buffer->shows && copyParts(*buffer, state, picture->width, picture->height);
  if (stale && !copied &&
      !VideoPixelConversion::toBgraRegion(*picture, *stale, buffer->pixels.data(),
                                          static_cast<std::size_t>(picture->width) * 4)) {
    // Not convertible (no matrix): the view converts it, or fails to.
    return;
  }
  buffer->shows = picture;
  buffer->state = state;
  Entry entry{picture, Prepared{imageOver(std::move(buffer), pool_), last_, changed}};
  last_ = picture;
  std::lock_guard guard(lock_);
  ready_.push_back(std::move(entry));
  while (ready_.size() > kKeptImages) ready_.pop_front();
}

bool SoftwarePictureImages::copyParts(Buffer& buffer, std::uint64_t state, int width, int height) const {
  if (buffer.state == 0 || buffer.state >= state || buffer.shows->width != width || buffer.shows->height != height) {
    return false;
  }
  const std::uint64_t first = buffer.state + 1;
  if (steps_.empty() || steps_.front().state > first || steps_.back().state != state) return false;
  const auto from = steps_.begin() + static_cast<std::ptrdiff_t>(first - steps_.front().state);
  for (auto step = from; step != steps_.end(); ++step) {
    if (!step->part || step->at.x < 0 || step->at.y < 0 || step->at.x + step->at.width > width ||
        step->at.y + step->at.height > height) {
      return false;
    }
  }
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (auto step = from; step != steps_.end(); ++step) {
    // A later part over all of this one writes its pixels anyway.
    const bool covered = std::any_of(step + 1, steps_.end(),
                                     [&](const Step& later) { return containsRect(later.at, step->at); });
    if (covered) continue;
    const VideoPicture& part = *step->part;
    const std::size_t rowBytes = static_cast<std::size_t>(part.width) * 4;
    for (int row = 0; row < part.height; ++row) {
      std::memcpy(buffer.pixels.data() + static_cast<std::size_t>(step->at.y + row) * stride +
                      static_cast<std::size_t>(step->at.x) * 4,
                  part.luma.data() + static_cast<std::size_t>(row) * part.lumaStride, rowBytes);
    }
  }
  return true;
}

std::optional<SoftwarePictureImages::Prepared> SoftwarePictureImages::take(const VideoPicture* picture) {
  std::lock_guard guard(lock_);
  for (auto entry = ready_.begin(); entry != ready_.end(); ++entry) {
    if (entry->picture.get() != picture) continue;
    Prepared prepared = std::move(entry->prepared);
    ready_.erase(ready_.begin(), entry + 1);
    return prepared;
  }
  return std::nullopt;
}

}  // namespace quandrel
