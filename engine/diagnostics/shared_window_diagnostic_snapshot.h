#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/diagnostics/input_diagnostic_snapshot.h"
#include "engine/diagnostics/shared_window_geometry.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// A run of consecutive frames of one stream session at one stage with equal
// geometry. Times are seconds since 1970.
struct SharedWindowDiagnosticSample {
  static constexpr std::int64_t kMaximumFrames = 1'000'000;
  static constexpr std::int64_t kMaximumBytes = 8'000'000;

  Uuid session;
  SharedWindowGeometry geometry;
  double firstAt = 0;
  double lastAt = 0;
  std::uint64_t firstSequence = 0;
  std::uint64_t lastSequence = 0;
  std::int64_t frames = 0;
  std::int64_t minimumBytes = 0;
  std::int64_t maximumBytes = 0;

  bool valid() const;
  friend bool operator==(const SharedWindowDiagnosticSample&, const SharedWindowDiagnosticSample&) = default;
  json::Json toJson() const;
  static SharedWindowDiagnosticSample fromJson(const json::Json& j);
};

// The stages a viewer's input for a shared window passes on the sharing
// machine: waiting for the window check, the check, waiting for the main
// queue, waiting for the input receiver, and posting.
enum class SharedInputTimingStage { validationQueue, targetCheck, deliveryQueue, nativeQueue, nativeApply };

// How many timings of one stage, and their median, 95th percentile and
// maximum in milliseconds.
struct SharedInputTimingDistribution {
  static constexpr std::int64_t kMaximumCount = 128;

  std::int64_t count = 0;
  InputDiagnosticDistribution elapsed;

  friend bool operator==(const SharedInputTimingDistribution&, const SharedInputTimingDistribution&) = default;
  json::Json toJson() const;
  static SharedInputTimingDistribution fromJson(const json::Json& j);
};

// One peer's shared-window diagnostics for a report: its runs, oldest first,
// how many older runs were dropped, and its input timings by stage name
// (absent when none).
struct SharedWindowDiagnosticSnapshot {
  static constexpr std::size_t kMaximumSamples = 8;

  std::vector<SharedWindowDiagnosticSample> samples;
  std::int64_t discardedTransitions = 0;
  std::optional<std::map<std::string, SharedInputTimingDistribution>> inputTimings;

  // At most 8 valid samples, no negative count of dropped runs, and timings
  // only under the five stage names with counts 1...128 and valid
  // distributions. Reports that carry an invalid snapshot are refused.
  bool valid() const;
  friend bool operator==(const SharedWindowDiagnosticSnapshot&, const SharedWindowDiagnosticSnapshot&) = default;
  json::Json toJson() const;
  static SharedWindowDiagnosticSnapshot fromJson(const json::Json& j);
};

}  // namespace quandrel

namespace quandrel::json {
template <>
struct EnumStrings<SharedInputTimingStage> {
  static constexpr std::array<std::pair<SharedInputTimingStage, std::string_view>, 5> table{{
      {SharedInputTimingStage::validationQueue, "validationQueue"},
      {SharedInputTimingStage::targetCheck, "targetCheck"},
      {SharedInputTimingStage::deliveryQueue, "deliveryQueue"},
      {SharedInputTimingStage::nativeQueue, "nativeQueue"},
      {SharedInputTimingStage::nativeApply, "nativeApply"},
  }};
};
}  // namespace quandrel::json
