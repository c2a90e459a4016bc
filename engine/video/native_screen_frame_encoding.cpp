// What a frame source does with each captured picture: the one-in-flight
// gate, the owner's capture gate, hardware encoding and the codec fall-back
// chain HEVC -> H.264 -> JPEG.

#include <algorithm>
#include <cmath>

#include "engine/video/native_screen_frame_source.h"
#include "engine/video/screen_frame_content.h"

namespace quandrel {

namespace {

constexpr const char* kRuntimeFallback = "Video codec unavailable at runtime; using JPEG fallback";
constexpr const char* kStalled = "Initial video codec stalled; advancing fallback";

}  // namespace

void NativeScreenFrameSource::consumeScreenFrame(const Sample& sample) {
  if (!sample.frame.isValid()) return;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || !stream_ || streamGeneration_ != sample.stream) return;
  }
  rememberSample(sample);
  const double now = services_.scheduler.now();
  // With child windows the picture is the window's with its children drawn
  // over it.
  platform::ScreenFrame picture = lastSample_->frame;
  if (independentChildren_) {
    auto composed = compositeChildren(picture);
    if (!composed) return;
    picture = std::move(*composed);
    picture.forgetChanges();
  }
  std::optional<RemoteFrameContentRect> contentRect;
  if (windowID_) contentRect = ScreenFrameContent::rect(picture.contentRect, picture.width, picture.height);
  const std::optional<double> displayUptime = displayUptimeOf(picture, now);
  mark("sample_received");
  if (windowID_) {
    // The encoder follows the window's size between frames.
    std::shared_ptr<CaptureEncoder> stale;
    {
      std::lock_guard lock(mutex_);
      if (!encoding_ && encoder_ && (encoder_->width() != picture.width || encoder_->height() != picture.height)) {
        stale = std::move(encoder_);
      }
    }
    if (stale) {
      stale->invalidate();
      auto replacement = makeEncoder(picture.width, picture.height, std::nullopt);
      std::lock_guard lock(mutex_);
      encoder_ = std::move(replacement);
    }
  }
  std::shared_ptr<CaptureEncoder> encoder;
  bool refused = false;
  std::uint64_t previousTaken = 0;
  {
    std::lock_guard lock(mutex_);
    if (!captureGate_) return;
    refused = encoding_ || !captureGate_();
    if (!refused) {
      encoding_ = true;
      previousTaken = std::exchange(takenSequence_, picture.sequence);
      captureUptime_ = now;
      displayUptime_ = displayUptime;
      encodingContentRect_ = contentRect;
      encoder = encoder_;
    }
  }
  if (refused) {
    offerAgainLater();
    return;
  }
  refusedSample_ = false;
  childRefreshPending_ = false;
  if (windowID_) {
    recordWindowDiagnostic(picture, sample.frame, contentRect,
                           encoder ? std::optional(encoder->codec()) : std::optional(RemoteViewCodec::jpeg), now);
  }
  if (const auto part = partOf(picture, previousTaken)) {
    encodePart(encoder, picture, *part);
    return;
  }
  partialBase_ = partialFrames_;
  if (encoder) {
    encodeWith(std::move(encoder), picture);
  } else {
    encodeJpeg(picture);
  }
}

// Keeps `sample` as the last one, unless it is the last one offered again.
// A new picture after one that was never taken for encoding tells its
// changes against what the encoder saw last.
void NativeScreenFrameSource::rememberSample(const Sample& sample) {
  const bool again = lastSample_ && sample.frame.sequence != 0 &&
                     lastSample_->frame.sequence == sample.frame.sequence && lastSample_->stream == sample.stream;
  if (again) return;
  Sample next = sample;
  if (lastSample_ && lastSample_->frame.sequence != takenSequence_) next.frame.follow(lastSample_->frame);
  lastSample_ = std::move(next);
}

// The stream reports a picture only when the screen changed: the newest
// picture, refused because the gate was closed or the previous picture was
// still being encoded, is what the viewer must end on. It is offered again
// every frame interval until one is taken.
void NativeScreenFrameSource::offerAgainLater() {
  refusedSample_ = true;
  if (offerScheduled_) return;
  offerScheduled_ = true;
  const double interval = 1.0 / double(std::max<std::int64_t>(1, activeProfile_.framesPerSecond));
  services_.scheduler.after(interval, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->onQueue([](NativeScreenFrameSource& source) {
      source.offerScheduled_ = false;
      if (source.refusedSample_) source.reprocessLastSample();
    });
  });
}

// When the picture was on the screen, while latency tracing is on: the
// capture's change report, unless it lies in the future.
std::optional<double> NativeScreenFrameSource::displayUptimeOf(const platform::ScreenFrame& picture, double now) {
  if (services_.telemetry == nullptr || !services_.telemetry->latency().isEnabled()) return std::nullopt;
  mark("display_timestamp_present", picture.displayUptime ? 1 : 0);
  if (!picture.displayUptime) return std::nullopt;
  const double age = (now - *picture.displayUptime) * 1000;
  if (!std::isfinite(age)) return std::nullopt;
  if (age < 0) {
    measure("screen_future_offset", -age);
    return std::nullopt;
  }
  measure("screen_frame_age", age);
  return picture.displayUptime;
}

void NativeScreenFrameSource::encodeWith(std::shared_ptr<CaptureEncoder> encoder,
                                         const platform::ScreenFrame& picture) {
  const double duration = 1.0 / double(std::max<std::int64_t>(1, activeProfile_.framesPerSecond));
  if (encoder->encode(picture, picture.captureUptime, duration)) return;
  runtimeFailure(std::move(encoder), picture);
}

void NativeScreenFrameSource::runtimeFailure(std::shared_ptr<CaptureEncoder> failed,
                                             const platform::ScreenFrame& picture) {
  {
    std::lock_guard lock(mutex_);
    if (encoder_ == failed) encoder_.reset();
    encoding_ = true;
  }
  failed->invalidate();
  partialBase_ = false;
  services_.encoders.failed(failed->resourceKey());
  const bool h264Allowed =
      std::find(allowedCodecs_.begin(), allowedCodecs_.end(), RemoteViewCodec::h264) != allowedCodecs_.end();
  if (failed->codec() == RemoteViewCodec::hevc && h264Allowed) {
    if (auto h264 = makeEncoder(picture.width, picture.height, RemoteViewCodec::h264)) {
      {
        std::lock_guard lock(mutex_);
        encoder_ = h264;
      }
      const double duration = 1.0 / double(std::max<std::int64_t>(1, activeProfile_.framesPerSecond));
      if (h264->encode(picture, picture.captureUptime, duration)) return;
      {
        std::lock_guard lock(mutex_);
        if (encoder_ == h264) encoder_.reset();
        encoding_ = true;
      }
      h264->invalidate();
    }
  }
  logger_.error(kRuntimeFallback);
  encodeJpeg(picture);
}

void NativeScreenFrameSource::encodeJpeg(const platform::ScreenFrame& picture) {
  auto jpeg = services_.encoders.encodeJpeg(picture, activeProfile_.jpegQuality);
  FrameHandler handler;
  CapturedRemoteFrame frame;
  {
    std::lock_guard lock(mutex_);
    if (!jpeg || jpeg->size() > kMaximumFrameBytes) {
      encoding_ = false;
      return;
    }
    handler = frameHandler_;
    frame = CapturedRemoteFrame{.data = std::move(*jpeg),
                                .width = picture.width,
                                .height = picture.height,
                                .codec = RemoteViewCodec::jpeg,
                                .keyFrame = true,
                                .captureUptime = captureUptime_,
                                .displayUptime = displayUptime_,
                                .contentRect = encodingContentRect_};
  }
  mark("jpeg_output");
  if (handler) handler(std::move(frame));
  std::lock_guard lock(mutex_);
  encoding_ = false;
}

std::shared_ptr<CaptureEncoder> NativeScreenFrameSource::makeEncoder(std::int64_t width, std::int64_t height,
                                                                     std::optional<RemoteViewCodec> only) {
  std::vector<RemoteViewCodec> candidates = only ? std::vector<RemoteViewCodec>{*only} : allowedCodecs_;
  bool lowLatency;
  {
    std::lock_guard lock(mutex_);
    lowLatency = useLowLatencyPreparation_;
  }
  const auto fps = activeProfile_.framesPerSecond;
  const auto bitrate = activeProfile_.bitrate;
  for (auto codec : candidates) {
    if (codec == RemoteViewCodec::jpeg) continue;
    auto weak = weak_from_this();
    CaptureEncoder::Output output = [weak, codec, width, height](Bytes packet, bool keyFrame) {
      if (auto self = weak.lock()) self->delivered(codec, width, height, std::move(packet), keyFrame);
    };
    CaptureEncoder::Completed completed = [weak] {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex_);
      self->encoding_ = false;
    };
    const auto key = encoderKey(codec, width, height, fps, bitrate);
    if (lowLatency) {
      if (services_.encoders.unavailable(key, services_.scheduler.now())) continue;
      if (auto parked = services_.encoders.take(key)) {
        mark("encoder_reused");
        parked->rebind(std::move(output), std::move(completed));
        return parked;
      }
    }
    if (auto made = services_.encoders.create(codec, width, height, fps, bitrate, output, completed)) return made;
  }
  return nullptr;
}

void NativeScreenFrameSource::delivered(RemoteViewCodec codec, std::int64_t width, std::int64_t height, Bytes packet,
                                        bool keyFrame) {
  mark("compressed_output", codec == RemoteViewCodec::hevc ? 2 : 1);
  FrameHandler handler;
  CapturedRemoteFrame frame;
  double accepted;
  {
    std::lock_guard lock(mutex_);
    deliveredFrame_ = true;
    accepted = captureUptime_;
    handler = frameHandler_;
    frame = CapturedRemoteFrame{.data = std::move(packet),
                                .width = width,
                                .height = height,
                                .codec = codec,
                                .keyFrame = keyFrame,
                                .captureUptime = captureUptime_,
                                .displayUptime = displayUptime_,
                                .contentRect = encodingContentRect_};
  }
  measure("encode", (services_.scheduler.now() - accepted) * 1000);
  if (handler) handler(std::move(frame));
}

// An encoder that has delivered nothing since the stream started is given
// up: HEVC steps to H.264, H.264 to JPEG, and the last picture is offered
// again at once.
void NativeScreenFrameSource::fallBackIfEncoderStalled() {
  std::shared_ptr<CaptureEncoder> stalled;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || deliveredFrame_ || !encoder_ || !stream_) return;
    stalled = std::move(encoder_);
    encoding_ = false;
  }
  stalled->invalidate();
  partialBase_ = false;
  if (stalled->codec() == RemoteViewCodec::hevc && lastSample_) {
    auto h264 = makeEncoder(lastSample_->frame.width, lastSample_->frame.height, RemoteViewCodec::h264);
    std::lock_guard lock(mutex_);
    encoder_ = std::move(h264);
  }
  logger_.error(kStalled);
  reprocessLastSample();
}

std::shared_ptr<CaptureEncoder> NativeScreenFrameSource::takeEncoder() {
  std::lock_guard lock(mutex_);
  encoding_ = false;
  return std::move(encoder_);
}

void NativeScreenFrameSource::reprocessLastSample() {
  if (!lastSample_) return;
  const Sample sample = *lastSample_;
  consumeScreenFrame(sample);
}

void NativeScreenFrameSource::disableHEVC() {
  onQueue([](NativeScreenFrameSource& self) {
    self.partialBase_ = false;
    std::erase(self.allowedCodecs_, RemoteViewCodec::hevc);
    if (auto taken = self.takeEncoder()) taken->invalidate();
    bool streaming;
    {
      std::lock_guard lock(self.mutex_);
      streaming = self.stream_ != nullptr;
    }
    if (!streaming || !self.lastSample_) return;
    auto h264 = self.makeEncoder(self.lastSample_->frame.width, self.lastSample_->frame.height, RemoteViewCodec::h264);
    {
      std::lock_guard lock(self.mutex_);
      self.encoder_ = std::move(h264);
    }
    self.reprocessLastSample();
  });
}

void NativeScreenFrameSource::fallBackToJPEG() {
  onQueue([](NativeScreenFrameSource& self) {
    self.partialBase_ = false;
    self.allowedCodecs_ = {RemoteViewCodec::jpeg};
    if (auto taken = self.takeEncoder()) taken->invalidate();
    bool streaming;
    {
      std::lock_guard lock(self.mutex_);
      streaming = self.stream_ != nullptr;
    }
    if (streaming) self.reprocessLastSample();
  });
}

void NativeScreenFrameSource::requestKeyFrame() {
  onQueue([](NativeScreenFrameSource& self) {
    self.partialBase_ = false;
    std::shared_ptr<CaptureEncoder> encoder;
    bool streaming;
    {
      std::lock_guard lock(self.mutex_);
      encoder = self.encoder_;
      streaming = self.stream_ != nullptr;
    }
    if (encoder) encoder->forceKeyFrame();
    if (streaming) self.reprocessLastSample();
  });
}

}  // namespace quandrel
