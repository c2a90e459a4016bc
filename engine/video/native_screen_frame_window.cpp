// Window capture: resizing the captured window's stream in place.

#include <cmath>

#include "engine/video/native_screen_frame_source.h"
#include "engine/video/screen_frame_content.h"

namespace quandrel {

namespace {

constexpr const char* kResizeFailed = "Window capture resize failed; awaiting next inventory";

}  // namespace

void NativeScreenFrameSource::resizeWindow(const DisplayPacket& rect) {
  if (!windowID_ || !rect.isValid()) return;
  onQueue([width = rect.width, height = rect.height](NativeScreenFrameSource& self) {
    if (!self.windowConfiguration_) return;
    self.pendingWindowSize_ = {width, height};
    self.applyWindowDimensions();
  });
}

// Applies the newest requested size unless an update is in progress (which
// applies it when it completes) or nothing would change.
void NativeScreenFrameSource::applyWindowDimensions() {
  if (updatingWindowConfiguration_ || !pendingWindowSize_ || !windowConfiguration_) return;
  const auto [width, height] = *pendingWindowSize_;
  pendingWindowSize_.reset();
  const auto size = ScreenFrameContent::windowDimensions(width, height, windowBackingScale_, activeProfile_);
  const platform::DisplayBounds source{0, 0, width, height};
  if (windowPixelSize_ == size && windowConfiguration_->sourceRect == source) return;
  std::uint64_t stream;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || !stream_) return;
    stream = streamGeneration_;
  }
  updatingWindowConfiguration_ = true;
  const platform::CaptureStreamConfiguration kept = *windowConfiguration_;
  windowConfiguration_->sourceRect = source;
  windowConfiguration_->width = size.width;
  windowConfiguration_->height = size.height;
  std::lock_guard lock(mutex_);
  stream_->update(*windowConfiguration_,
                  [weak = weak_from_this(), stream, kept, size](std::optional<platform::PlatformError> error) {
                    if (auto self = weak.lock()) self->windowUpdated(stream, std::move(error), kept, size);
                  });
}

void NativeScreenFrameSource::windowUpdated(std::uint64_t stream, std::optional<platform::PlatformError> error,
                                            platform::CaptureStreamConfiguration kept,
                                            RemoteCaptureProfile::Dimensions size) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || !stream_ || streamGeneration_ != stream) return;
  }
  updatingWindowConfiguration_ = false;
  if (error) {
    // The stream goes on at its old size; the owner's next request tries again.
    windowConfiguration_->sourceRect = kept.sourceRect;
    windowConfiguration_->scalesToFit = kept.scalesToFit;
    windowConfiguration_->width = kept.width;
    windowConfiguration_->height = kept.height;
    logger_.error(kResizeFailed);
  } else {
    windowPixelSize_ = size;
  }
  applyWindowDimensions();
}

}  // namespace quandrel
