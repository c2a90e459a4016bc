#pragma once

// Remote screen viewing in the workspace model: the view coordinator with
// the capture kit its sources are made from, and the model's bookkeeping
// around them. Main queue only, except where a member says otherwise.

#include <map>
#include <memory>

#include "engine/remoteview/remote_control_focus.h"
#include "engine/remoteview/remote_cursor_capture.h"
#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/video/codec_capture_encoders.h"
#include "engine/video/prepared_video_encoders.h"
#include "engine/video/screen_capture_preparation.h"
#include "platform/screen_capture.h"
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

struct WorkspaceViewEngines {
  std::shared_ptr<ScreenSharingKit> kit;
  std::shared_ptr<RemoteViewCoordinator> coordinator;
  // This device's cursor, sampled for peers that draw it themselves.
  std::unique_ptr<RemoteCursorCapture> cursorCapture;
  // Holds the keyboard focus here while a peer is controlled.
  std::unique_ptr<RemoteControlFocus> controlFocus;
  // The one cursor sample waiting for each peer.
  std::map<Uuid, std::shared_ptr<WorkItem>> pendingCursorSamples;

  ~WorkspaceViewEngines() {
    for (auto& [peer, sample] : pendingCursorSamples) sample->cancel();
    coordinator.reset();
  }
};

}  // namespace quandrel
