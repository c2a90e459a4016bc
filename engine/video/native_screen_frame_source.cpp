#include "engine/video/native_screen_frame_source.h"

#include <algorithm>

#include "engine/video/screen_capture_preparation.h"
#include "engine/video/screen_frame_content.h"

namespace quandrel {

namespace {

constexpr std::uint16_t kEnumerationLane = 10;
constexpr std::uint16_t kStartLane = 11;
constexpr std::uint16_t kSystemStopLane = 12;
constexpr std::uint16_t kRetryLane = 13;

}  // namespace

NativeScreenFrameSource::NativeScreenFrameSource(Services services, Options options)
    : services_(std::move(services)),
      useLowLatencyPreparation_(options.useLowLatencyPreparation),
      allowedCodecs_(std::move(options.allowedCodecs)),
      includesCursor_(options.includesCursor),
      requestedFramesPerSecond_(options.requestedFramesPerSecond),
      diagnosticPeer_(options.diagnosticPeer),
      diagnosticSession_(options.diagnosticSession),
      windowID_(options.windowID),
      excludeChildWindows_(options.excludeChildWindows),
      partialFrames_(options.partialFrames && !options.windowID) {}

void NativeScreenFrameSource::onQueue(std::function<void(NativeScreenFrameSource&)> fn) {
  services_.queue.async([weak = weak_from_this(), fn = std::move(fn)] {
    if (auto self = weak.lock()) fn(*self);
  });
}

void NativeScreenFrameSource::start(RemoteViewQuality quality, Gate shouldCapture, FrameHandler onFrame,
                                    StopHandler onStopped) {
  start(quality, std::move(shouldCapture), std::move(onFrame), std::move(onStopped), true);
}

void NativeScreenFrameSource::start(RemoteViewQuality quality, Gate shouldCapture, FrameHandler onFrame,
                                    StopHandler onStopped, bool notifyCancelledStart) {
  {
    std::unique_lock lock(mutex_);
    if (cancellationRequested_) {
      lock.unlock();
      if (notifyCancelledStart && onStopped) onStopped(std::nullopt);
      return;
    }
    if (stream_ || frameHandler_) {
      lock.unlock();
      if (onStopped) onStopped(CaptureEnd{.reason = CaptureEnd::Reason::alreadyActive});
      return;
    }
    captureGate_ = std::move(shouldCapture);
    frameHandler_ = std::move(onFrame);
    stoppedHandler_ = std::move(onStopped);
    stopped_ = false;
    deliveredFrame_ = false;
    quality_ = quality;
    encoderLease_ = services_.encoders.generation();
  }
  mark("enumeration_begin");
  onQueue([](NativeScreenFrameSource& self) { self.enumerate(false); });
}

// Finds the display (and the window) to capture: the prepared display when
// one may be used, else a fresh listing.
void NativeScreenFrameSource::enumerate(bool fresh) {
  bool lowLatency;
  {
    std::lock_guard lock(mutex_);
    if (finishedLocked()) return;
    lowLatency = useLowLatencyPreparation_;
  }
  if (!fresh && !windowID_ && lowLatency && services_.preparation != nullptr) {
    if (auto display = services_.preparation->preparedDisplay()) {
      retryStep({.display = display, .prepared = true});
      return;
    }
  }
  services_.capture.shareableContent(
      [weak = weak_from_this(), windowID = windowID_](std::expected<platform::ShareableContent, platform::PlatformError>
                                                          answer) {
        auto self = weak.lock();
        if (!self) return;
        Enumeration result;
        if (!answer) {
          result.error = answer.error();
        } else {
          const auto& displays = answer->displays;
          auto main = std::find_if(displays.begin(), displays.end(),
                                   [&](const auto& d) { return d.id == answer->mainDisplay; });
          if (main != displays.end()) {
            result.display = *main;
          } else if (!displays.empty()) {
            result.display = displays.front();
          }
          if (windowID) {
            auto window = std::find_if(answer->windows.begin(), answer->windows.end(),
                                       [&](const auto& w) { return w.id == *windowID; });
            if (window != answer->windows.end()) result.window = *window;
          }
        }
        self->retryStep(std::move(result));
      });
}

void NativeScreenFrameSource::retryStep(Enumeration result) {
  const bool hardError = result.error && !transientDisplayError(*result.error);
  const bool permission = !result.display && !hardError && !windowID_ && services_.capture.preflightPermission();
  std::optional<std::int64_t> attempt;
  double delay = 0;
  {
    std::lock_guard lock(mutex_);
    if (finishedLocked()) return;
    if (!hardError && !windowID_ && !result.display && permission && enumerationRecovery_.canRetry()) {
      delay = enumerationRecovery_.take();
      attempt = enumerationRecovery_.attempts;
    }
  }
  if (!attempt) {
    setUp(result);
    return;
  }
  if (diagnosticPeer_ && services_.diagnostics != nullptr) {
    services_.diagnostics->record(DiagnosticCode::viewRequested, *diagnosticPeer_, kRetryLane, *attempt);
  }
  services_.scheduler.after(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->onQueue([](NativeScreenFrameSource& s) { s.enumerate(true); });
  });
}

void NativeScreenFrameSource::setUp(const Enumeration& result) {
  mark("enumeration_end");
  if (result.error || !result.display) {
    recordCaptureFailure(result.error, kEnumerationLane);
    finish(CaptureEnd{.reason = services_.capture.preflightPermission() ? CaptureEnd::Reason::displayUnavailable
                                                                        : CaptureEnd::Reason::permissionRequired});
    return;
  }
  if (windowID_ && !result.window) {
    finish(CaptureEnd{.reason = CaptureEnd::Reason::windowClosed});
    return;
  }
  auto configuration = configure(result);
  mark("encoder_prepare_begin");
  auto encoder = makeEncoder(configuration->width, configuration->height, std::nullopt);
  mark("encoder_prepare_end");
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    generation = streamGeneration_ + 1;
  }
  const platform::CaptureTarget target{
      windowID_ ? platform::CaptureTarget::Kind::window : platform::CaptureTarget::Kind::display,
      windowID_ ? result.window->id : result.display->id};
  auto weak = weak_from_this();
  auto made = services_.capture.createStream(
      target, *configuration,
      {.frame =
           [weak, generation, handOff = latestWindowFrame_](platform::ScreenFrame frame) {
             // With child windows, window pictures pass through the hand-off.
             if (handOff) {
               if (frame.isValid()) handOff->submit({std::move(frame), generation});
               return;
             }
             if (auto self = weak.lock()) self->consumeScreenFrame({std::move(frame), generation});
           },
       .stopped =
           [weak, generation](platform::PlatformError error) {
             if (auto self = weak.lock()) self->systemStopped(generation, error);
           }});
  if (!made) {
    recordCaptureFailure(made.error(), kStartLane);
    if (encoder) encoder->invalidate();
    finish(CaptureEnd{.reason = CaptureEnd::Reason::couldNotStart, .detail = made.error().reason});
    return;
  }
  std::unique_lock lock(mutex_);
  if (finishedLocked()) {
    lock.unlock();
    if (encoder) encoder->invalidate();
    return;
  }
  encoder_ = std::move(encoder);
  stream_ = std::move(*made);
  streamGeneration_ = generation;
  mark("capture_start");
  stream_->start([weak, generation, prepared = result.prepared](std::optional<platform::PlatformError> error) {
    if (auto self = weak.lock()) self->startCompleted(generation, prepared, std::move(error));
  });
  lock.unlock();
  services_.scheduler.after(kStallCheckDelay, [weak, generation] {
    auto self = weak.lock();
    if (!self) return;
    self->onQueue([generation](NativeScreenFrameSource& s) {
      {
        std::lock_guard lock(s.mutex_);
        if (s.stopped_ || !s.stream_ || s.streamGeneration_ != generation) return;
      }
      s.fallBackIfEncoderStalled();
    });
  });
}

// The profile, the output size and the stream configuration of a capture.
std::optional<platform::CaptureStreamConfiguration> NativeScreenFrameSource::configure(const Enumeration& result) {
  RemoteViewQuality quality;
  {
    std::lock_guard lock(mutex_);
    quality = quality_;
  }
  activeProfile_ = RemoteCaptureProfile(quality, requestedFramesPerSecond_);
  const auto& display = *result.display;
  const auto native = NativeCaptureDimensions::pixels(display);
  const double pointWidth = display.pointWidth < 2 ? 1 : display.pointWidth;
  windowBackingScale_ = std::max(1.0, double(native.width) / pointWidth);
  platform::CaptureStreamConfiguration configuration{.framesPerSecond = activeProfile_.framesPerSecond,
                                                     .showsCursor = includesCursor_ && !windowID_};
  if (windowID_) {
    const auto& frame = result.window->frame;
    prepareChildWindows(*result.window);
    const auto size = ScreenFrameContent::windowDimensions(frame.width, frame.height, windowBackingScale_,
                                                           activeProfile_);
    configuration.width = size.width;
    configuration.height = size.height;
    configuration.sourceRect = platform::DisplayBounds{0, 0, frame.width, frame.height};
    configuration.scalesToFit = independentChildren_ && scalesToFitWindow(frame.width, frame.height, size);
    windowConfiguration_ = configuration;
    windowPixelSize_ = size;
  } else {
    const auto size = activeProfile_.dimensions(native.width, native.height);
    configuration.width = size.width;
    configuration.height = size.height;
  }
  logger_.notice("Capture pixels={}x{} pointSize={}x{} quality={}",
                 {pub(configuration.width), pub(configuration.height), pub(std::int64_t(display.pointWidth)),
                  pub(std::int64_t(display.pointHeight)), pub(json::enumToString(quality))});
  return configuration;
}

void NativeScreenFrameSource::startCompleted(std::uint64_t stream, bool prepared,
                                             std::optional<platform::PlatformError> error) {
  mark("capture_started");
  if (!error) {
    {
      std::lock_guard lock(mutex_);
      if (streamGeneration_ != stream || finishedLocked()) return;
      logger_.notice("Screen capture started");
    }
    startChildWindows(stream);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (streamGeneration_ != stream || finishedLocked()) return;
  }
  recordCaptureFailure(error, kStartLane);
  const bool permission = services_.capture.preflightPermission();
  std::unique_lock lock(mutex_);
  if (streamGeneration_ != stream || finishedLocked()) return;
  if (!startRecovery_.consumed && permission && (prepared || (!windowID_ && transientDisplayError(*error))) &&
      !deliveredFrame_) {
    lock.unlock();
    restart();
    return;
  }
  lock.unlock();
  finish(CaptureEnd{.reason = CaptureEnd::Reason::couldNotStart, .detail = error->reason});
}

// The one restart after a failed start: a fresh listing and a fresh encoder,
// with the same quality and closures. The stop handler is kept, so a stop
// during the restart still reports.
void NativeScreenFrameSource::restart() {
  std::unique_ptr<platform::ScreenCapture::Stream> failed;
  std::shared_ptr<CaptureEncoder> encoder;
  Gate gate;
  FrameHandler frames;
  StopHandler stops;
  RemoteViewQuality quality;
  {
    std::lock_guard lock(mutex_);
    startRecovery_.consumed = true;
    failed = std::move(stream_);
    encoder = std::move(encoder_);
    gate = std::move(captureGate_);
    frames = std::move(frameHandler_);
    captureGate_ = nullptr;
    frameHandler_ = nullptr;
    stops = stoppedHandler_;
    quality = quality_;
    useLowLatencyPreparation_ = false;
    encoding_ = false;
  }
  lastSample_.reset();
  endChildWindows();
  if (encoder) encoder->invalidate();
  failed.reset();
  start(quality, std::move(gate), std::move(frames), std::move(stops), false);
}

void NativeScreenFrameSource::systemStopped(std::uint64_t stream, const platform::PlatformError& error) {
  {
    std::lock_guard lock(mutex_);
    if (streamGeneration_ != stream || !stream_ || stopped_) return;
  }
  recordCaptureFailure(error, kSystemStopLane);
  finish(CaptureEnd{.reason = CaptureEnd::Reason::stoppedBySystem, .detail = error.reason});
}

void NativeScreenFrameSource::stop() {
  {
    std::lock_guard lock(mutex_);
    cancellationRequested_ = true;
    captureGate_ = nullptr;
    frameHandler_ = nullptr;
  }
  services_.queue.async([self = shared_from_this()] {
    self->lastSample_.reset();
    self->endChildWindows();
    std::unique_ptr<platform::ScreenCapture::Stream> stream;
    std::shared_ptr<CaptureEncoder> encoder;
    bool park;
    std::uint64_t lease;
    {
      std::lock_guard lock(self->mutex_);
      stream = std::move(self->stream_);
      encoder = std::move(self->encoder_);
      self->encoding_ = false;
      park = self->useLowLatencyPreparation_ && self->deliveredFrame_;
      lease = self->encoderLease_;
    }
    if (encoder && park) {
      self->services_.encoders.put(std::move(encoder), lease);
    } else if (encoder) {
      encoder->invalidate();
    }
    // Destroying the stream ends its capture before this returns.
    stream.reset();
    self->finish(std::nullopt);
  });
}

// The single end of every capture. Runs on the capture queue; the stream is
// destroyed here whatever ended the capture, so no grab goes on after a
// failure.
void NativeScreenFrameSource::finish(std::optional<CaptureEnd> reason) {
  if (reason) logger_.error("Screen capture ended: {} {}", {pub(name(reason->reason)), pub(reason->detail)});
  std::unique_ptr<platform::ScreenCapture::Stream> stream;
  std::shared_ptr<CaptureEncoder> encoder;
  StopHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    stream = std::move(stream_);
    captureGate_ = nullptr;
    frameHandler_ = nullptr;
    encoding_ = false;
    encoder = std::move(encoder_);
    handler = std::move(stoppedHandler_);
    stoppedHandler_ = nullptr;
  }
  stream.reset();
  lastSample_.reset();
  endChildWindows();
  if (encoder) encoder->invalidate();
  if (handler) handler(std::move(reason));
}

void NativeScreenFrameSource::mark(std::string_view stage, std::int64_t value) {
  if (services_.telemetry == nullptr) return;
  services_.telemetry->latency().mark([stage] { return stage; }, diagnosticSession_, [value] { return value; });
}

void NativeScreenFrameSource::measure(std::string_view stage, double milliseconds) {
  if (services_.telemetry != nullptr)
    services_.telemetry->measurements().add(stage, [milliseconds] { return milliseconds; });
}

void NativeScreenFrameSource::recordCaptureFailure(const std::optional<platform::PlatformError>& error,
                                                   std::uint16_t lane) {
  if (!diagnosticPeer_ || services_.diagnostics == nullptr) return;
  // No platform code travels with our errors: their kind stands in for it.
  const std::int64_t value = !error ? 0 : (error->code == platform::PlatformError::Code::unavailable ? -1 : -2);
  services_.diagnostics->record(DiagnosticCode::viewEnded, *diagnosticPeer_, lane, value);
}

}  // namespace quandrel
