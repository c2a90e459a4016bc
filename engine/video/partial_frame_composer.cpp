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

PictureRect wholeOf(const VideoPicture& picture) { return {0, 0, picture.width, picture.height}; }

// `rect` inside `picture`; empty when it lies outside.
PictureRect clippedTo(const PictureRect& rect, const VideoPicture& picture) {
  const int left = std::clamp(rect.x, 0, picture.width);
  const int top = std::clamp(rect.y, 0, picture.height);
  const int right = std::clamp(rect.x + std::max(rect.width, 0), left, picture.width);
  const int bottom = std::clamp(rect.y + std::max(rect.height, 0), top, picture.height);
  if (right == left || bottom == top) return {};
  return {left, top, right - left, bottom - top};
}

bool isEmpty(const PictureRect& rect) { return rect.width <= 0 || rect.height <= 0; }

// Makes `picture` a tightly packed BGRA picture of `width` x `height`,
// keeping its pixels when it already is one.
void becomeBgra(VideoPicture& picture, int width, int height) {
  const auto stride = static_cast<std::size_t>(width) * 4;
  if (picture.format == VideoPicture::Format::bgra && picture.width == width && picture.height == height &&
      picture.lumaStride == stride && picture.luma.size() == stride * static_cast<std::size_t>(height) &&
      picture.chroma.empty()) {
    return;
  }
  picture = VideoPicture::bgra(width, height);
}

}  // namespace

PartialFrameComposer::PartialFrameComposer(Format output) : output_(output), pool_(std::make_shared<Pool>()) {}

PartialFrameComposer::Picture PartialFrameComposer::whole(Picture picture, std::optional<PictureRect> changed) {
  if (output_ == Format::bgra && picture && picture->format == Format::nv12 && picture->isValid() && picture->matrix) {
    if (auto bgra = converted(picture, changed)) return bgra;
  }
  if (!latest_ || !picture || !sameLayout(*latest_, *picture)) changed.reset();
  convertedFrom_.reset();
  partsSince_ = {};
  latest_ = std::move(picture);
  latestChange_ = changed;
  log_.record(changed);
  return latest_;
}

// Where the conversion of `picture` differs from the latest picture: what
// changed since the NV12 picture the latest one was converted from, and the
// parts written since; nothing when the latest picture is no conversion of
// a picture like it.
std::optional<PictureRect> PartialFrameComposer::convertedChange(const VideoPicture& picture,
                                                                 std::optional<PictureRect> changed) const {
  if (!latest_ || !convertedFrom_ || !sameLayout(*convertedFrom_, picture)) return std::nullopt;
  PictureRect since;
  if (changed) {
    since = clippedTo(*changed, picture);
  } else if (const auto region = VideoPixelConversion::changedRegion(*convertedFrom_, picture)) {
    since = {region->x, region->y, region->width, region->height};
  }
  return unitedRect(since, partsSince_);
}

PartialFrameComposer::Picture PartialFrameComposer::converted(const Picture& picture,
                                                              std::optional<PictureRect> changed) {
  const std::optional<PictureRect> change = convertedChange(*picture, changed);
  if (change && isEmpty(*change)) {
    // The same picture as the latest one: nothing to convert or copy.
    convertedFrom_ = picture;
    latestChange_ = PictureRect{};
    return latest_;
  }
  PictureRect region = change.value_or(wholeOf(*picture));
  // Whole chroma columns, as the conversion takes them.
  region.width += region.x & 1;
  region.x &= ~1;
  auto buffer = takeBuffer();
  becomeBgra(buffer->picture, picture->width, picture->height);
  if (change) catchUp(*buffer, region);
  if (!VideoPixelConversion::toBgraRegion(*picture, {region.x, region.y, region.width, region.height},
                                          buffer->picture.luma.data(), buffer->picture.lumaStride)) {
    buffer->state = 0;
    giveBack(std::move(buffer));
    return nullptr;
  }
  buffer->picture.captureTime = picture->captureTime;
  buffer->picture.changedSincePrevious.reset();
  buffer->state = log_.record(change ? std::optional(region) : std::nullopt);
  latest_ = share(std::move(buffer));
  latestChange_ = change ? std::optional(region) : std::nullopt;
  convertedFrom_ = picture;
  partsSince_ = {};
  return latest_;
}

void PartialFrameComposer::reset() {
  latest_.reset();
  latestChange_.reset();
  convertedFrom_.reset();
  partsSince_ = {};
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

void PartialFrameComposer::giveBack(std::unique_ptr<Buffer> buffer) {
  std::lock_guard guard(pool_->lock);
  if (pool_->free.size() < kKeptBuffers) pool_->free.push_back(std::move(buffer));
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
  const bool alike = sameLayout(buffer.picture, *latest_);
  const auto changed = alike ? log_.since(buffer.state) : std::nullopt;
  if (!changed) {
    if (!alike || !containsRect(covered, wholeOf(*latest_))) buffer.picture = *latest_;
  } else if (!containsRect(covered, *changed)) {
    copyRect(*latest_, buffer.picture, *changed);
  }
  buffer.picture.captureTime = latest_->captureTime;
  buffer.picture.changedSincePrevious.reset();
}

PartialFrameComposer::Picture PartialFrameComposer::compose(const PictureRect& rect, const PartWriter& write) {
  if (!latest_ || !latest_->isValid() || !fits(rect, *latest_)) return nullptr;
  const bool nv12 = latest_->format == Format::nv12;
  if (nv12 && !latest_->matrix) return nullptr;
  auto buffer = takeBuffer();
  catchUp(*buffer, rect);
  VideoPicture& whole = buffer->picture;
  bool written = false;
  if (nv12) {
    // Converted straight into place, in the picture's own colour reading.
    scratch_.width = rect.width;
    scratch_.height = rect.height;
    scratch_.lumaStride = static_cast<std::size_t>(rect.width) * 4;
    scratch_.luma.resize(scratch_.lumaStride * static_cast<std::size_t>(rect.height));
    written = write(scratch_.luma.data(), scratch_.lumaStride) &&
              VideoPixelConversion::toNv12Into(scratch_, whole, rect.x, rect.y);
  } else {
    written = write(
        whole.luma.data() + static_cast<std::size_t>(rect.y) * whole.lumaStride + static_cast<std::size_t>(rect.x) * 4,
        whole.lumaStride);
  }
  if (!written) {
    buffer->state = 0;
    giveBack(std::move(buffer));
    return nullptr;
  }
  buffer->state = log_.record(rect);
  latest_ = share(std::move(buffer));
  latestChange_ = rect;
  partsSince_ = unitedRect(partsSince_, rect);
  return latest_;
}

PartialFrameComposer::Picture PartialFrameComposer::compose(const VideoPicture& part, const PictureRect& rect) {
  if (part.format != Format::bgra || !part.isValid() || part.width != rect.width || part.height != rect.height) {
    return nullptr;
  }
  return compose(rect, [&](std::uint8_t* rows, std::size_t stride) {
    copyRows(part.luma.data(), part.lumaStride, rows, stride, static_cast<std::size_t>(part.width) * 4,
             static_cast<std::size_t>(part.height));
    return true;
  });
}

}  // namespace quandrel
