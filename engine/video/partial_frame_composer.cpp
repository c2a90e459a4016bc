#include "engine/video/partial_frame_composer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/video/video_pixel_conversion.h"

namespace quandrel {

namespace {

using platform::PictureRect;
using platform::VideoPicture;

bool sameLayout(const VideoPicture& a, const VideoPicture& b) {
  return a.format == b.format && a.width == b.width && a.height == b.height && a.lumaStride == b.lumaStride &&
         a.chromaStride == b.chromaStride && a.luma.size() == b.luma.size() && a.chroma.size() == b.chroma.size() &&
         a.matrix == b.matrix && a.fullRange == b.fullRange;
}

// Copies `rows` rows of `bytes` bytes from `from` to `to`, both `stride` apart.
void copyRows(const std::uint8_t* from, std::size_t fromStride, std::uint8_t* to, std::size_t toStride,
              std::size_t bytes, std::size_t rows) {
  for (std::size_t row = 0; row < rows; ++row) std::memcpy(to + row * toStride, from + row * fromStride, bytes);
}

// Copies `rect` of `from` into `to`, two pictures of one layout.
void copyRect(const VideoPicture& from, VideoPicture& to, const PictureRect& rect) {
  const auto x = static_cast<std::size_t>(rect.x);
  const auto y = static_cast<std::size_t>(rect.y);
  const auto w = static_cast<std::size_t>(rect.width);
  const auto h = static_cast<std::size_t>(rect.height);
  const std::size_t pixel = from.format == VideoPicture::Format::bgra ? 4 : 1;
  copyRows(from.luma.data() + y * from.lumaStride + x * pixel, from.lumaStride,
           to.luma.data() + y * to.lumaStride + x * pixel, to.lumaStride, w * pixel, h);
  if (from.format != VideoPicture::Format::nv12) return;
  // Whole chroma samples around the rectangle.
  const std::size_t left = x / 2;
  const std::size_t right = (x + w + 1) / 2;
  const std::size_t top = y / 2;
  const std::size_t bottom = (y + h + 1) / 2;
  copyRows(from.chroma.data() + top * from.chromaStride + left * 2, from.chromaStride,
           to.chroma.data() + top * to.chromaStride + left * 2, to.chromaStride, (right - left) * 2, bottom - top);
}

bool fits(const PictureRect& rect, const VideoPicture& picture) {
  if (rect.x < 0 || rect.y < 0 || rect.width < 1 || rect.height < 1) return false;
  if (rect.width > picture.width - rect.x || rect.height > picture.height - rect.y) return false;
  if (picture.format != VideoPicture::Format::nv12) return true;
  const bool wholeColumns = rect.width % 2 == 0 || rect.x + rect.width == picture.width;
  const bool wholeRows = rect.height % 2 == 0 || rect.y + rect.height == picture.height;
  return rect.x % 2 == 0 && rect.y % 2 == 0 && wholeColumns && wholeRows;
}

}  // namespace

PartialFrameComposer::PartialFrameComposer() : pool_(std::make_shared<Pool>()) {}

void PartialFrameComposer::whole(Picture picture, std::optional<PictureRect> changed) {
  if (!latest_ || !picture || !sameLayout(*latest_, *picture)) changed.reset();
  latest_ = std::move(picture);
  log_.record(changed);
}

void PartialFrameComposer::reset() {
  latest_.reset();
  log_.record(std::nullopt);
}

std::unique_ptr<PartialFrameComposer::Buffer> PartialFrameComposer::takeBuffer() {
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

PartialFrameComposer::Picture PartialFrameComposer::share(std::unique_ptr<Buffer> buffer) {
  Buffer* raw = buffer.release();
  std::shared_ptr<Buffer> holder(raw, [pool = std::weak_ptr<Pool>(pool_)](Buffer* returned) {
    std::unique_ptr<Buffer> owned(returned);
    auto kept = pool.lock();
    if (!kept) return;
    std::lock_guard guard(kept->lock);
    if (kept->free.size() < kKeptBuffers) kept->free.push_back(std::move(owned));
  });
  return Picture(holder, &holder->picture);
}

// Brings `buffer` up to the latest picture: only what changed since the
// state it shows, or all of it when that is not known; nothing that the
// part about to be written covers (a change that keeps to one place).
void PartialFrameComposer::catchUp(Buffer& buffer, const PictureRect& covered) const {
  const auto changed = sameLayout(buffer.picture, *latest_) ? log_.since(buffer.state) : std::nullopt;
  if (!changed) {
    buffer.picture = *latest_;
  } else if (!containsRect(covered, *changed)) {
    copyRect(*latest_, buffer.picture, *changed);
  }
  buffer.picture.captureTime = latest_->captureTime;
  buffer.picture.changedSincePrevious.reset();
}

PartialFrameComposer::Picture PartialFrameComposer::compose(const VideoPicture& part, const PictureRect& rect) {
  if (!latest_ || part.format != VideoPicture::Format::bgra || !part.isValid() || part.width != rect.width ||
      part.height != rect.height || !fits(rect, *latest_)) {
    return nullptr;
  }
  if (latest_->format == VideoPicture::Format::nv12 && !latest_->matrix) return nullptr;
  auto buffer = takeBuffer();
  catchUp(*buffer, rect);
  VideoPicture& whole = buffer->picture;
  if (whole.format == VideoPicture::Format::nv12) {
    // Converted straight into place, in the picture's own colour reading.
    if (!VideoPixelConversion::toNv12Into(part, whole, rect.x, rect.y)) return nullptr;
  } else {
    copyRows(
        part.luma.data(), part.lumaStride,
        whole.luma.data() + static_cast<std::size_t>(rect.y) * whole.lumaStride + static_cast<std::size_t>(rect.x) * 4,
        whole.lumaStride, static_cast<std::size_t>(rect.width) * 4, static_cast<std::size_t>(rect.height));
  }
  buffer->state = log_.record(rect);
  latest_ = share(std::move(buffer));
  return latest_;
}

}  // namespace quandrel
