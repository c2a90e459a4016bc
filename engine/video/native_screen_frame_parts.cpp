// Partial frames: a small change of the screen sent as a JPEG picture of the
// changed part only, drawn by the viewer over the picture it holds. The
// video encoder is passed by; it is told the changes it missed, so its next
// whole frame still spends nothing on what stayed the same.

#include <algorithm>
#include <cstring>

#include "engine/video/native_screen_frame_source.h"

namespace quandrel {

namespace {

// The part `rect` of `picture`, with pixels of its own.
platform::ScreenFrame croppedTo(const platform::ScreenFrame& picture, const platform::PixelRect& rect) {
  platform::ScreenFrame part;
  part.width = rect.width;
  part.height = rect.height;
  part.stride = rect.width * 4;
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(part.stride * part.height));
  const auto rowBytes = static_cast<std::size_t>(part.stride);
  for (std::int64_t row = 0; row < rect.height; ++row) {
    const auto* from = picture.pixels->data() + (rect.y + row) * picture.stride + rect.x * 4;
    std::memcpy(pixels->data() + static_cast<std::size_t>(row) * rowBytes, from, rowBytes);
  }
  part.pixels = std::move(pixels);
  part.captureUptime = picture.captureUptime;
  return part;
}

std::int64_t alignedDown(std::int64_t value, std::int64_t alignment) { return value / alignment * alignment; }

}  // namespace

// The part of `picture` to send alone: the rectangle around what changed
// since the picture taken before it, widened to even pixels; nothing when
// the picture must go whole (no partial frames, no whole picture at the
// viewer yet, changes not known against the picture taken before, nothing
// changed, or too much).
std::optional<platform::PixelRect> NativeScreenFrameSource::partOf(const platform::ScreenFrame& picture,
                                                                   std::uint64_t previousTaken) const {
  if (!partialFrames_ || !partialBase_ || independentChildren_) return std::nullopt;
  if (picture.sequence == 0 || picture.sequence == previousTaken || picture.changedSince == 0 ||
      picture.changedSince != previousTaken || picture.changed.empty()) {
    return std::nullopt;
  }
  const platform::PixelRect bounds{0, 0, picture.width, picture.height};
  platform::PixelRect around;
  for (const auto& rect : picture.changed) around = around.united(rect.clipped(bounds));
  if (around.isEmpty()) return std::nullopt;
  const std::int64_t left = alignedDown(around.x, kPartialFrameAlignment);
  const std::int64_t top = alignedDown(around.y, kPartialFrameAlignment);
  const std::int64_t right = std::min(
      picture.width, alignedDown(around.x + around.width + kPartialFrameAlignment - 1, kPartialFrameAlignment));
  const std::int64_t bottom = std::min(
      picture.height, alignedDown(around.y + around.height + kPartialFrameAlignment - 1, kPartialFrameAlignment));
  const platform::PixelRect part{left, top, right - left, bottom - top};
  if (part.area() * kPartialFrameShare > picture.width * picture.height) return std::nullopt;
  return part;
}

void NativeScreenFrameSource::encodePart(const std::shared_ptr<CaptureEncoder>& encoder,
                                         const platform::ScreenFrame& picture, const platform::PixelRect& part) {
  if (encoder) encoder->skip(picture);
  auto jpeg = services_.encoders.encodeJpeg(croppedTo(picture, part), activeProfile_.jpegQuality);
  FrameHandler handler;
  CapturedRemoteFrame frame;
  {
    std::lock_guard lock(mutex_);
    if (!jpeg || jpeg->size() > kMaximumFrameBytes) {
      // The viewer misses this change: the next picture goes whole.
      partialBase_ = false;
      encoding_ = false;
      return;
    }
    const auto width = static_cast<double>(picture.width);
    const auto height = static_cast<double>(picture.height);
    handler = frameHandler_;
    frame = CapturedRemoteFrame{
        .data = std::move(*jpeg),
        .width = picture.width,
        .height = picture.height,
        .codec = RemoteViewCodec::jpeg,
        .keyFrame = false,
        .captureUptime = captureUptime_,
        .displayUptime = displayUptime_,
        .contentRect = RemoteFrameContentRect{static_cast<double>(part.x) / width, static_cast<double>(part.y) / height,
                                              static_cast<double>(part.width) / width,
                                              static_cast<double>(part.height) / height}};
  }
  mark("partial_output");
  if (handler) handler(std::move(frame));
  std::lock_guard lock(mutex_);
  encoding_ = false;
}

}  // namespace quandrel
