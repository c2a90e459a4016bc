#include "engine/video/video_diagnostics_setting.h"

#include <charconv>
#include <cmath>

#include "runtime/logger.h"

namespace quandrel {

std::optional<double> parseDiagnosticSeconds(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '.') return std::nullopt;
  }
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

VideoDiagnosticsSettings readVideoDiagnosticsSettings(const std::function<const char*(const char*)>& lookup) {
  auto read = [&lookup](const char* name) -> std::optional<double> {
    const char* text = lookup(name);
    if (text == nullptr) return std::nullopt;
    return parseDiagnosticSeconds(text);
  };
  return VideoDiagnosticsSettings{read(kVideoMeasurementsVariable), read(kViewLatencyVariable)};
}

void applyVideoDiagnosticsSettings(const VideoDiagnosticsSettings& settings, VideoTelemetry& telemetry) {
  static const Logger logger("video-pipeline");
  if (settings.measurementsSeconds) {
    telemetry.measurements().enable(*settings.measurementsSeconds);
    logger.notice("Video measurements switched on locally seconds={}",
                  {pub(clampDiagnosticDuration(*settings.measurementsSeconds))});
  }
  if (settings.latencySeconds) {
    telemetry.latency().enable(*settings.latencySeconds);
    logger.notice("View latency tracing switched on locally seconds={}",
                  {pub(clampDiagnosticDuration(*settings.latencySeconds))});
  }
}

}  // namespace quandrel
