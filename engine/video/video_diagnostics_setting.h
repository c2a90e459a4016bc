#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "engine/video/video_telemetry.h"

namespace quandrel {

// The operator's local switches of the video diagnostics: environment
// variables of the program, each holding a number of seconds (at most 600 are
// used). Nothing a peer sends can switch them on.
inline constexpr const char* kVideoMeasurementsVariable = "QUANDREL_VIDEO_MEASUREMENTS";
inline constexpr const char* kViewLatencyVariable = "QUANDREL_VIEW_LATENCY";

// Seconds from a setting's text: a plain decimal number ("30", "12.5"),
// nothing for any other text (signs, exponents, words, empty).
std::optional<double> parseDiagnosticSeconds(std::string_view text);

// What the settings asked for; nothing where a variable is unset or unreadable.
struct VideoDiagnosticsSettings {
  std::optional<double> measurementsSeconds;
  std::optional<double> latencySeconds;
};

// Reads both variables through `lookup` (getenv's contract: null when unset).
VideoDiagnosticsSettings readVideoDiagnosticsSettings(const std::function<const char*(const char*)>& lookup);

// Switches the process's measurements and latency tracer on for the seconds
// the settings give; a setting that is absent changes nothing. Called once by
// the program at start-up, on the main thread.
void applyVideoDiagnosticsSettings(const VideoDiagnosticsSettings& settings, VideoTelemetry& telemetry);

}  // namespace quandrel
