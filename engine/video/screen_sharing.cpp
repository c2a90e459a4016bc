#include "engine/video/screen_sharing.h"

#include <string>
#include <utility>

#include "engine/video/native_screen_frame_source.h"

namespace quandrel {

std::shared_ptr<ScreenSharing> ScreenSharing::make(Services services) {
  return std::shared_ptr<ScreenSharing>(new ScreenSharing(std::move(services)));
}

ScreenSharing::ScreenSharing(Services services)
    : recorder_(services.recorder),
      telemetry_(services.telemetry),
      windowDiagnostics_(std::move(services.windowDiagnostics)),
      queue_(services.makeQueue(std::string(kCaptureQueueLabel), QueuePriority::userInteractive)) {
  if (auto made = services.capture(queue_->queue())) {
    capture_ = std::move(*made);
  } else {
    logger_.notice("Platform service unavailable service={} reason={}",
                   {pub("screen-capture"), pub(made.error().reason)});
  }
  cache_ = PreparedVideoEncoders::make(
      queue_->scheduler(), [capture = capture_.get()] { return capture != nullptr && capture->preflightPermission(); });
  encoders_ = std::make_unique<CodecCaptureEncoders>(std::move(services.makeEncoder), *cache_,
                                                     std::move(services.jpeg));
  if (capture_) preparation_ = std::make_shared<ScreenCapturePreparation>(*capture_, *encoders_);
}

// Each part goes before what it uses.
ScreenSharing::~ScreenSharing() {
  preparation_.reset();
  encoders_.reset();
  cache_.reset();
  capture_.reset();
}

ScreenSharing::SourceFactory ScreenSharing::sourceFactory() {
  return [self = shared_from_this()](const RemoteViewSourceRequest& request) { return self->makeSource(request); };
}

RemoteViewSource ScreenSharing::makeSource(const RemoteViewSourceRequest& request) {
  if (!capture_) return nullptr;
  NativeScreenFrameSource::Options options;
  if (!request.allowedCodecs.empty()) options.allowedCodecs = request.allowedCodecs;
  options.includesCursor = request.includesCursor;
  options.partialFrames = request.partialFrames;
  options.useLowLatencyPreparation = request.lowLatency;
  options.requestedFramesPerSecond = request.framesPerSecond;
  options.diagnosticPeer = request.peer;
  options.diagnosticSession = request.session;
  return std::make_shared<NativeScreenFrameSource>(NativeScreenFrameSource::Services{.capture = *capture_,
                                                                                     .queue = queue_->queue(),
                                                                                     .scheduler = queue_->scheduler(),
                                                                                     .encoders = *encoders_,
                                                                                     .preparation = preparation_.get(),
                                                                                     .diagnostics = &recorder_,
                                                                                     .telemetry = &telemetry_},
                                                   std::move(options));
}

std::shared_ptr<NativeScreenFrameSource> ScreenSharing::makeWindowSource(const Uuid& peer, const Uuid& session,
                                                                         std::uint32_t window,
                                                                         bool excludeChildWindows) {
  if (!capture_) return nullptr;
  NativeScreenFrameSource::Options options;
  options.windowID = window;
  options.excludeChildWindows = excludeChildWindows;
  options.useLowLatencyPreparation = false;
  options.diagnosticPeer = peer;
  options.diagnosticSession = session;
  return std::make_shared<NativeScreenFrameSource>(
      NativeScreenFrameSource::Services{.capture = *capture_,
                                        .queue = queue_->queue(),
                                        .scheduler = queue_->scheduler(),
                                        .encoders = *encoders_,
                                        .diagnostics = &recorder_,
                                        .telemetry = &telemetry_,
                                        .windowDiagnostics = windowDiagnostics_.get()},
      std::move(options));
}

void ScreenSharing::dropParkedEncoders() { encoders_->setEnabled(encoders_->isEnabled(), true); }

void ScreenSharing::requestCaptureProfile(const std::optional<RemoteCaptureProfile>& profile, const Uuid& peer) {
  if (preparation_) preparation_->requestProfile(profile, peer);
}

void ScreenSharing::setPreparationEnabled(bool enabled) {
  if (preparation_) preparation_->setEnabled(enabled);
}

}  // namespace quandrel
