#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/remote_capture_profile.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/video/codec_capture_encoders.h"
#include "engine/video/h264_low_latency_encoder.h"
#include "engine/video/prepared_video_encoders.h"
#include "engine/video/remote_view_source_request.h"
#include "engine/video/screen_capture_preparation.h"
#include "engine/video/shared_window_diagnostics.h"
#include "engine/video/video_telemetry.h"
#include "platform/jpeg_codec.h"
#include "platform/platform.h"
#include "platform/screen_capture.h"
#include "runtime/engine_queue.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"

namespace quandrel {

class NativeScreenFrameSource;

// This machine's screen as its peers view it: one capture queue and capture
// service, the cache of parked encoders, the encoders over the platform's
// codecs and the capture preparation, assembled once from the platform
// services the program hands over. It offers the capture sources of
// outgoing view sessions and the hooks the view coordinator calls.
//
// Without a capture service (this desktop cannot capture its screen) no
// source is made, so no session is granted, and nothing is prepared.
//
// Threads: every member is safe from any thread; the source factory runs on
// its caller's thread (the view lane's queue), the sources on the capture
// queue. Lifetime: made with `make`; the factory holds the object, so it
// lives as long as the coordinator that keeps the factory. Its parts go in
// the reverse order of their making, the capture queue last.
class ScreenSharing : public std::enable_shared_from_this<ScreenSharing> {
public:
  static constexpr std::string_view kCaptureQueueLabel = "com.brightwerks.Quandrel.screen-capture";
  static constexpr std::string_view kLogCategory = "video-capture";

  // What the sharing side is made from; the references outlive the object.
  struct Services {
    // Makes the capture queue.
    EngineQueueFactory makeQueue;
    // Makes the capture service for the capture queue.
    platform::ServiceFactory<platform::ScreenCapture> capture;
    // Makes the platform's video encoders.
    H264LowLatencyEncoder::EncoderFactory makeEncoder;
    // None: no frame is encoded as JPEG.
    std::shared_ptr<platform::JpegCodec> jpeg;
    DiagnosticRecorder& recorder;
    VideoTelemetry& telemetry;
    // The program's recorder of shared-window diagnostics (held): window
    // sources record the frames they accept into it for their peer while
    // the recorder has that peer armed. None: nothing is recorded.
    std::shared_ptr<SharedWindowDiagnostics> windowDiagnostics;
  };

  // Makes the source of one outgoing session; null when this machine
  // cannot capture.
  using SourceFactory = std::function<RemoteViewSource(const RemoteViewSourceRequest& request)>;

  static std::shared_ptr<ScreenSharing> make(Services services);
  ~ScreenSharing();
  ScreenSharing(const ScreenSharing&) = delete;
  ScreenSharing& operator=(const ScreenSharing&) = delete;

  // Whether this desktop can capture its screen.
  bool canCapture() const { return capture_ != nullptr; }

  // The view coordinator's source factory (it holds this object): each
  // source captures the main display as the viewer asked (codecs, low
  // latency, frame rate, cursor).
  SourceFactory sourceFactory();
  RemoteViewSource makeSource(const RemoteViewSourceRequest& request);
  // The source of one shared window's stream (`window` as this machine lists
  // it) for `peer`, whose frames it records under `session` while `peer` is
  // under shared-window diagnostics; null when this machine cannot capture.
  std::shared_ptr<NativeScreenFrameSource> makeWindowSource(const Uuid& peer, const Uuid& session, std::uint32_t window,
                                                            bool excludeChildWindows);

  // Drops the parked encoders, keeping whether the cache is enabled.
  void dropParkedEncoders();
  // Asks the preparation to pre-warm for `peer` with `profile`, or withdraws
  // the peer's request (none).
  void requestCaptureProfile(const std::optional<RemoteCaptureProfile>& profile, const Uuid& peer);
  // Capture is prepared while a connected peer may view this screen.
  void setPreparationEnabled(bool enabled);

private:
  explicit ScreenSharing(Services services);

  DiagnosticRecorder& recorder_;
  VideoTelemetry& telemetry_;
  // Outlives the capture queue and so every window source's recording.
  std::shared_ptr<SharedWindowDiagnostics> windowDiagnostics_;
  Logger logger_{std::string(kLogCategory)};
  std::unique_ptr<EngineQueue> queue_;
  // None when this desktop cannot capture its screen.
  std::unique_ptr<platform::ScreenCapture> capture_;
  std::shared_ptr<PreparedVideoEncoders> cache_;
  std::unique_ptr<CodecCaptureEncoders> encoders_;
  std::shared_ptr<ScreenCapturePreparation> preparation_;
};

}  // namespace quandrel
