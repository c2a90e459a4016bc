#include "engine/diagnostics/shared_window_diagnostic_snapshot.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

bool SharedWindowDiagnosticSample::valid() const {
  return geometry.valid() && std::isfinite(firstAt) && firstAt >= 0 && std::isfinite(lastAt) && lastAt >= firstAt &&
         frames >= 1 && frames <= kMaximumFrames && minimumBytes >= 0 && maximumBytes >= minimumBytes &&
         maximumBytes <= kMaximumBytes;
}

json::Json SharedWindowDiagnosticSample::toJson() const {
  return json::Writer()
      .set("session", session)
      .set("geometry", geometry)
      .set("firstAt", firstAt)
      .set("lastAt", lastAt)
      .set("firstSequence", firstSequence)
      .set("lastSequence", lastSequence)
      .set("frames", frames)
      .set("minimumBytes", minimumBytes)
      .set("maximumBytes", maximumBytes)
      .take();
}

SharedWindowDiagnosticSample SharedWindowDiagnosticSample::fromJson(const json::Json& j) {
  json::Reader r(j);
  return {r.required<Uuid>("session"),
          r.required<SharedWindowGeometry>("geometry"),
          r.required<double>("firstAt"),
          r.required<double>("lastAt"),
          r.required<std::uint64_t>("firstSequence"),
          r.required<std::uint64_t>("lastSequence"),
          r.required<std::int64_t>("frames"),
          r.required<std::int64_t>("minimumBytes"),
          r.required<std::int64_t>("maximumBytes")};
}

json::Json SharedInputTimingDistribution::toJson() const {
  return json::Writer().set("count", count).set("elapsed", elapsed).take();
}

SharedInputTimingDistribution SharedInputTimingDistribution::fromJson(const json::Json& j) {
  json::Reader r(j);
  return {r.required<std::int64_t>("count"), r.required<InputDiagnosticDistribution>("elapsed")};
}

bool SharedWindowDiagnosticSnapshot::valid() const {
  if (samples.size() > kMaximumSamples || discardedTransitions < 0) return false;
  if (!std::all_of(samples.begin(), samples.end(), [](const auto& sample) { return sample.valid(); })) return false;
  if (!inputTimings) return true;
  if (inputTimings->size() > json::allCases<SharedInputTimingStage>().size()) return false;
  return std::all_of(inputTimings->begin(), inputTimings->end(), [](const auto& entry) {
    const auto& [stage, timing] = entry;
    return json::enumFromString<SharedInputTimingStage>(stage) && timing.count >= 1 &&
           timing.count <= SharedInputTimingDistribution::kMaximumCount && timing.elapsed.valid();
  });
}

json::Json SharedWindowDiagnosticSnapshot::toJson() const {
  return json::Writer()
      .set("samples", samples)
      .set("discardedTransitions", discardedTransitions)
      .set("inputTimings", inputTimings)
      .take();
}

SharedWindowDiagnosticSnapshot SharedWindowDiagnosticSnapshot::fromJson(const json::Json& j) {
  json::Reader r(j);
  return {r.required<std::vector<SharedWindowDiagnosticSample>>("samples"),
          r.required<std::int64_t>("discardedTransitions"),
          r.optional<std::map<std::string, SharedInputTimingDistribution>>("inputTimings")};
}

}  // namespace quandrel
