#pragma once

#include <functional>
#include <string>

#include "engine/video/remote_video_measurements.h"
#include "engine/video/remote_view_latency.h"

namespace quandrel {

// The video pipeline's diagnostics of one process: the latency tracer of view
// sessions and the stage measurements, both off until a local setting
// switches them on (video_diagnostics_setting.h).
//
// Made once per process by the program's composition code, which outlives
// everything that records into it, and passed by reference to those: the
// screen-sharing sources, the remote screen viewing, the renderers and the
// remote screen window. Tests make their own. Both members are safe from any
// thread (see each class).
class VideoTelemetry {
public:
  using Uptime = std::function<double()>;
  using Writer = std::function<void(const std::string& line)>;

  // The steady clock; lines go to the log categories "view-latency" and
  // "video-pipeline".
  VideoTelemetry();
  // `uptime` reads uptime seconds; each diagnostic's lines go to its writer.
  VideoTelemetry(Uptime uptime, Writer latencyLines, Writer measurementLines);
  VideoTelemetry(const VideoTelemetry&) = delete;
  VideoTelemetry& operator=(const VideoTelemetry&) = delete;

  RemoteViewLatency& latency() { return latency_; }
  RemoteVideoMeasurements& measurements() { return measurements_; }

private:
  RemoteViewLatency latency_;
  RemoteVideoMeasurements measurements_;
};

}  // namespace quandrel
