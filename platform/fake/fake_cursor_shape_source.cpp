#include "platform/fake/fake_cursor_shape_source.h"

namespace quandrel::platform {

std::optional<CursorShapeSource::Sample> FakeCursorShapeSource::current() {
  std::lock_guard lock(mutex_);
  ++reads_;
  if (!picture_) return std::nullopt;
  // Owns what it uses: a sample may outlive this fake.
  auto png = [bytes = picture_->png, encodes = encodes_](std::size_t maximumBytes) -> std::optional<Bytes> {
    ++*encodes;
    if (!bytes || bytes->size() > maximumBytes) return std::nullopt;
    return bytes;
  };
  return Sample{.name = picture_->name,
                .width = picture_->width,
                .height = picture_->height,
                .hotX = picture_->hotX,
                .hotY = picture_->hotY,
                .png = std::move(png)};
}

void FakeCursorShapeSource::show(std::optional<Picture> picture) {
  std::lock_guard lock(mutex_);
  picture_ = std::move(picture);
}

int FakeCursorShapeSource::readCount() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

int FakeCursorShapeSource::encodeCount() const {
  return encodes_->load();
}

}  // namespace quandrel::platform
