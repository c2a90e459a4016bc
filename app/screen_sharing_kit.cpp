#include "app/screen_sharing_kit.h"

#include "app/platform_service_or_none.h"
#include "engine/video/native_screen_frame_source.h"

namespace quandrel {

namespace {

constexpr std::string_view kCaptureQueueLabel = "com.brightwerks.Quandrel.screen-capture";

}  // namespace

RemoteViewCoordinator::SourceFactory screenSourceFactory(std::shared_ptr<ScreenSharingKit> kit,
                                                          DiagnosticRecorder& recorder, VideoTelemetry& telemetry) {
  return [kit = std::move(kit), &recorder, &telemetry](const RemoteViewSourceRequest& request) -> RemoteViewSource {
    if (!kit->capture) return nullptr;
    NativeScreenFrameSource::Options options;
    if (!request.allowedCodecs.empty()) options.allowedCodecs = request.allowedCodecs;
    options.includesCursor = request.includesCursor;
    options.useLowLatencyPreparation = request.lowLatency;
    options.requestedFramesPerSecond = request.framesPerSecond;
    options.diagnosticPeer = request.peer;
    options.diagnosticSession = request.session;
    return std::make_shared<NativeScreenFrameSource>(
        NativeScreenFrameSource::Services{.capture = *kit->capture,
                                          .queue = kit->queue->queue(),
                                          .scheduler = kit->queue->scheduler(),
                                          .encoders = *kit->encoders,
                                          .preparation = kit->preparation.get(),
                                          .diagnostics = &recorder,
                                          .telemetry = &telemetry},
        std::move(options));
  };
}

std::shared_ptr<ScreenSharingKit> makeScreenSharingKit(platform::Platform& platform, EngineQueueFactory& makeQueue,
                                                       const Logger& logger) {
  auto kit = std::make_shared<ScreenSharingKit>();
  kit->queue = makeQueue(std::string(kCaptureQueueLabel), QueuePriority::userInteractive);
  kit->capture = serviceOrNone(platform.createScreenCapture(kit->queue->queue()), "screen-capture", logger);
  kit->cache = PreparedVideoEncoders::make(kit->queue->scheduler(), [capture = kit->capture.get()] {
    return capture && capture->preflightPermission();
  });
  std::shared_ptr<platform::JpegCodec> jpeg = serviceOrNone(platform.createJpegCodec(), "jpeg", logger);
  kit->encoders = std::make_unique<CodecCaptureEncoders>(
      [&platform](const platform::VideoEncoderSettings& settings) { return platform.createVideoEncoder(settings); },
      *kit->cache, std::move(jpeg));
  if (kit->capture) kit->preparation = std::make_shared<ScreenCapturePreparation>(*kit->capture, *kit->encoders);
  return kit;
}

RemoteViewCoordinator::Services viewServices(PeerTransport::Services lane, const std::shared_ptr<ScreenSharingKit>& kit,
                                             VideoTelemetry& telemetry) {
  return RemoteViewCoordinator::Services{
      .lane = std::move(lane),
      .dropParkedEncoders = [kit] { kit->encoders->setEnabled(kit->encoders->isEnabled(), true); },
      .markLatency =
          [&telemetry](std::string_view stage, const Uuid& session, std::int64_t value) {
            telemetry.latency().mark([stage] { return stage; }, session, [value] { return value; });
          },
      .requestCaptureProfile =
          [kit](const std::optional<RemoteCaptureProfile>& profile, const Uuid& peer) {
            if (kit->preparation) kit->preparation->requestProfile(profile, peer);
          },
      .latencyTracing = [&telemetry] { return telemetry.latency().isEnabled(); },
      .measure =
          [&telemetry](std::string_view stage, double milliseconds) {
            telemetry.measurements().add(stage, [milliseconds] { return milliseconds; });
          },
  };
}

}  // namespace quandrel
