// Window capture: resizing the captured window's stream in place.

#include <cmath>

#include "engine/video/independent_window_children.h"
#include "engine/video/native_screen_frame_source.h"
#include "engine/video/screen_frame_content.h"
#include "engine/video/shared_window_diagnostics.h"
#include "runtime/date.h"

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

void NativeScreenFrameSource::leaveOutChildWindows(std::set<std::uint32_t> windows) {
  if (!windowID_) return;
  onQueue([windows = std::move(windows)](NativeScreenFrameSource& self) {
    if (self.leftOutChildren_ == windows) return;
    self.leftOutChildren_ = windows;
    if (!self.independentChildren_) return;
    self.independentChildren_->leaveOut(windows);
    self.childRefreshPending_ = true;
    self.refreshChildren(false);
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
  if (independentChildren_) windowConfiguration_->scalesToFit = scalesToFitWindow(width, height, size);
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

// Window capture: child windows and window diagnostics.

namespace quandrel {

void NativeScreenFrameSource::prepareChildWindows(const platform::CaptureWindow& window) {
  if (excludeChildWindows_) return;
  auto weak = weak_from_this();
  independentChildren_ = IndependentWindowChildren::make(
      {.capture = services_.capture,
       .queue = services_.queue,
       .scheduler = services_.scheduler,
       .telemetry = services_.telemetry},
      window, activeProfile_.framesPerSecond,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->childRefreshPending_ = true;
        self->refreshChildren(false);
      },
      [weak] {
        if (auto self = weak.lock()) self->finish(CaptureEnd{.reason = CaptureEnd::Reason::tooManyChildWindows});
      });
  if (!independentChildren_) return;
  independentChildren_->leaveOut(leftOutChildren_);
  latestWindowFrame_ = std::make_shared<LatestCaptureDelivery<Sample>>(services_.queue, [weak](Sample sample) {
    if (auto self = weak.lock()) self->windowFrameArrived(sample);
  });
  // Child pictures are drawn at whole pixels per point.
  windowBackingScale_ = std::ceil(windowBackingScale_);
}

void NativeScreenFrameSource::startChildWindows(std::uint64_t stream) {
  if (!independentChildren_) return;
  {
    std::lock_guard lock(mutex_);
    if (streamGeneration_ != stream || !stream_ || finishedLocked()) return;
  }
  independentChildren_->start();
}

void NativeScreenFrameSource::endChildWindows() {
  auto children = std::move(independentChildren_);
  independentChildren_.reset();
  if (latestWindowFrame_) latestWindowFrame_->close();
  latestWindowFrame_.reset();
  childRefreshPending_ = false;
  if (children) children->stop();
}

// The newest window picture, while child windows are drawn over it: kept as
// the last sample and composited at once.
void NativeScreenFrameSource::windowFrameArrived(const Sample& sample) {
  {
    std::lock_guard lock(mutex_);
    if (streamGeneration_ != sample.stream || !stream_ || finishedLocked()) return;
  }
  lastSample_ = sample;
  childRefreshPending_ = true;
  refreshChildren(false);
}

// Offers the last window picture again (at once, or one frame interval
// later for a retry) until one is accepted for encoding.
void NativeScreenFrameSource::refreshChildren(bool retry) {
  if (!childRefreshPending_ || childRefreshScheduled_ || !independentChildren_) return;
  childRefreshScheduled_ = true;
  if (!retry) {
    onQueue([](NativeScreenFrameSource& self) { self.refreshStep(); });
    return;
  }
  const double interval = 1.0 / double(std::max<std::int64_t>(1, activeProfile_.framesPerSecond));
  services_.scheduler.after(interval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->onQueue([](NativeScreenFrameSource& s) { s.refreshStep(); });
  });
}

void NativeScreenFrameSource::refreshStep() {
  childRefreshScheduled_ = false;
  bool streaming;
  {
    std::lock_guard lock(mutex_);
    streaming = stream_ != nullptr;
  }
  if (!childRefreshPending_ || !streaming || !lastSample_) return;
  const Sample sample = *lastSample_;
  consumeScreenFrame(sample);
  refreshChildren(true);
}

// The window picture with its child windows drawn over it, when the capture
// gate would take a picture now.
std::optional<platform::ScreenFrame> NativeScreenFrameSource::compositeChildren(const platform::ScreenFrame& picture) {
  {
    std::lock_guard lock(mutex_);
    if (encoding_ || !captureGate_ || !captureGate_()) return std::nullopt;
  }
  return independentChildren_->render(picture);
}

// Whether a window of `width` x `height` points is larger, at the backing
// scale, than the output `size`.
bool NativeScreenFrameSource::scalesToFitWindow(double width, double height,
                                                RemoteCaptureProfile::Dimensions size) const {
  return std::ceil(width * windowBackingScale_) > double(size.width) ||
         std::ceil(height * windowBackingScale_) > double(size.height);
}

// The geometry of an accepted window frame, while the recorder has the
// source's peer armed and live now (read per frame, so arming, a new
// generation and a passed deadline take effect at the next frame). Fields
// the capture cannot know here stay absent.
void NativeScreenFrameSource::recordWindowDiagnostic(const platform::ScreenFrame& picture,
                                                     const platform::ScreenFrame& captured,
                                                     const std::optional<RemoteFrameContentRect>& content,
                                                     std::optional<RemoteViewCodec> codec, double now) {
  SharedWindowDiagnostics* const recorder = services_.windowDiagnostics;
  if (recorder == nullptr || !diagnosticPeer_ || !diagnosticSession_) return;
  const std::optional<Uuid> generation = recorder->liveGeneration(*diagnosticPeer_, now);
  if (!generation) return;
  SharedWindowGeometry geometry{.stage = SharedWindowGeometry::Stage::capture,
                                .width = picture.width,
                                .height = picture.height,
                                .content = content};
  if (windowPixelSize_) {
    geometry.configuredWidth = windowPixelSize_->width;
    geometry.configuredHeight = windowPixelSize_->height;
  }
  if (windowConfiguration_) {
    geometry.scalesToFit = windowConfiguration_->scalesToFit;
    if (const auto& source = windowConfiguration_->sourceRect) {
      geometry.sourceSize = std::array<double, 2>{source->width, source->height};
    }
  }
  geometry.independentChildren = independentChildren_ != nullptr;
  if (independentChildren_) geometry.childWindowCount = independentChildren_->layerCount();
  const auto& raw = captured.contentRect;
  geometry.rawContentRect = std::array<double, 4>{raw.x, raw.y, raw.width, raw.height};
  geometry.codec = codec;
  ++windowDiagnosticSequence_;
  const double wallTime = services_.wallClock ? services_.wallClock() : Date::now().unixSeconds();
  recorder->record(*diagnosticPeer_, *generation, *diagnosticSession_, windowDiagnosticSequence_, geometry, 0, now,
                   wallTime);
}

}  // namespace quandrel
