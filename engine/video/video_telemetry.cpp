#include "engine/video/video_telemetry.h"

#include <utility>

#include "runtime/clock.h"
#include "runtime/logger.h"

namespace quandrel {

namespace {

constexpr const char* kLatencyLogCategory = "view-latency";
constexpr const char* kPipelineLogCategory = "video-pipeline";

VideoTelemetry::Writer logLines(const char* category) {
  return [logger = Logger(category)](const std::string& line) { logger.notice("{}", {pub(line)}); };
}

}  // namespace

VideoTelemetry::VideoTelemetry()
    : VideoTelemetry(uptimeNow, logLines(kLatencyLogCategory), logLines(kPipelineLogCategory)) {}

VideoTelemetry::VideoTelemetry(Uptime uptime, Writer latencyLines, Writer measurementLines)
    : latency_(uptime, std::move(latencyLines)), measurements_(std::move(uptime), std::move(measurementLines)) {}

}  // namespace quandrel
