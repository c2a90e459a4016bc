#pragma once

#include <memory>

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/transport/peer_transport.h"
#include "engine/video/screen_sharing.h"
#include "engine/video/video_telemetry.h"

namespace quandrel {

// What the view coordinator uses of the video pipeline, on this machine's
// screen sharing and the process's video telemetry: the encoder-drop and
// capture-profile hooks of `sharing` (held by the hooks) and the latency
// and measurement hooks of `telemetry` (which outlives the coordinator).
RemoteViewCoordinator::Services remoteViewServices(PeerTransport::Services lane,
                                                   const std::shared_ptr<ScreenSharing>& sharing,
                                                   VideoTelemetry& telemetry);

}  // namespace quandrel
