#pragma once

// What the remote view's sources capture and encode with.

#include <map>
#include <memory>

#include "engine/remoteview/remote_control_focus.h"
#include "engine/remoteview/remote_cursor_capture.h"
#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/video/codec_capture_encoders.h"
#include "engine/video/prepared_video_encoders.h"
#include "engine/video/screen_capture_preparation.h"
#include "engine/video/video_telemetry.h"
#include "platform/platform.h"
#include "platform/screen_capture.h"
#include "runtime/logger.h"
#include "runtime/engine_queue.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// What the sources of outgoing sessions capture and encode with: one
// capture queue and service, the parked-encoder cache, the encoders over
// the platform's codecs and the capture preparation. Shared by the source
// factory (lane queue) and the coordinator's services, so it lives as long
// as either; every member is safe from any thread.
struct ScreenSharingKit {
  std::unique_ptr<EngineQueue> queue;
  // None when this desktop cannot capture its screen: no session is granted.
  std::unique_ptr<platform::ScreenCapture> capture;
  std::shared_ptr<PreparedVideoEncoders> cache;
  std::unique_ptr<CodecCaptureEncoders> encoders;
  std::shared_ptr<ScreenCapturePreparation> preparation;

  ~ScreenSharingKit() {
    preparation.reset();
    encoders.reset();
    cache.reset();
    capture.reset();
  }
};

// Makes the kit of this desktop: its capture queue, the platform's screen
// capture (none when it cannot capture) and encoders.
std::shared_ptr<ScreenSharingKit> makeScreenSharingKit(platform::Platform& platform, EngineQueueFactory& makeQueue,
                                                       const Logger& logger);
// Sources of outgoing sessions capture the main display as the viewer asked
// (codecs, low latency, frame rate, cursor); none without a capture service.
// Runs on the view lane's queue.
RemoteViewCoordinator::SourceFactory screenSourceFactory(std::shared_ptr<ScreenSharingKit> kit,
                                                          DiagnosticRecorder& recorder, VideoTelemetry& telemetry);
// The coordinator's services over the kit and the process's video telemetry.
RemoteViewCoordinator::Services viewServices(PeerTransport::Services lane, const std::shared_ptr<ScreenSharingKit>& kit,
                                             VideoTelemetry& telemetry);

}  // namespace quandrel
