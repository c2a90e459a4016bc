#include "engine/remoteview/remote_view_services.h"

#include <utility>

namespace quandrel {

RemoteViewCoordinator::Services remoteViewServices(PeerTransport::Services lane,
                                                   const std::shared_ptr<ScreenSharing>& sharing,
                                                   VideoTelemetry& telemetry) {
  return RemoteViewCoordinator::Services{
      .lane = std::move(lane),
      .dropParkedEncoders = [sharing] { sharing->dropParkedEncoders(); },
      .markLatency =
          [&telemetry](std::string_view stage, const Uuid& session, std::int64_t value) {
            telemetry.latency().mark([stage] { return stage; }, session, [value] { return value; });
          },
      .requestCaptureProfile = [sharing](const std::optional<RemoteCaptureProfile>& profile,
                                         const Uuid& peer) { sharing->requestCaptureProfile(profile, peer); },
      .latencyTracing = [&telemetry] { return telemetry.latency().isEnabled(); },
      .measure =
          [&telemetry](std::string_view stage, double milliseconds) {
            telemetry.measurements().add(stage, [milliseconds] { return milliseconds; });
          },
  };
}

}  // namespace quandrel
