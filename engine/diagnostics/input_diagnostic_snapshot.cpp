#include "engine/diagnostics/input_diagnostic_snapshot.h"

#include <algorithm>
#include <cmath>

#include "engine/diagnostics/input_timing_probe.h"

namespace quandrel {

namespace {

bool validDuration(double ms) {
  return std::isfinite(ms) && ms >= 0 && ms <= InputDiagnosticDistribution::kMaximumMS;
}

bool validOptionalDuration(const std::optional<double>& ms) { return !ms || validDuration(*ms); }

}  // namespace

InputDiagnosticDistribution InputDiagnosticDistribution::of(const std::vector<double>& values) {
  if (values.empty()) return {};
  return {InputEventTimingProbe::percentile(values, 0.5), InputEventTimingProbe::percentile(values, 0.95),
          *std::max_element(values.begin(), values.end())};
}

bool InputDiagnosticDistribution::valid() const {
  return validDuration(p50MS) && validDuration(p95MS) && validDuration(maxMS) && p50MS <= p95MS && p95MS <= maxMS;
}

json::Json InputDiagnosticDistribution::toJson() const {
  return json::Writer().set("p50MS", p50MS).set("p95MS", p95MS).set("maxMS", maxMS).take();
}

InputDiagnosticDistribution InputDiagnosticDistribution::fromJson(const json::Json& j) {
  json::Reader r(j);
  return {r.required<double>("p50MS"), r.required<double>("p95MS"), r.required<double>("maxMS")};
}

bool InputDiagnosticSnapshot::valid() const {
  if (sampleCount < 0 || sampleCount > kMaximumSamples) return false;
  if (pendingACKs < 0 || pendingACKs > kMaximumPending) return false;
  if (timedOutACKs < 0 || capacityDropped < 0) return false;
  if (std::any_of(resets.begin(), resets.end(), [](const auto& reset) { return reset.second < 0; })) return false;
  for (const auto* distribution : {&captureToACK, &senderQueue, &receiverQueue, &receiverApply})
    if (!distribution->valid()) return false;
  for (double ms : {controlQueueMS, mainQueueMS, reportIntervalMS, snapshotAgeMS})
    if (!validDuration(ms)) return false;
  return validOptionalDuration(sampleAgeMS) && validOptionalDuration(heartbeatAgeMS) &&
         validOptionalDuration(heartbeatMaxGapMS) && validOptionalDuration(heartbeatTimeoutAgeMS);
}

json::Json InputDiagnosticSnapshot::toJson() const {
  json::Json resetList = json::Json::array();
  for (const auto& [kind, count] : resets) {
    resetList.push_back(json::encode(kind));
    resetList.push_back(count);
  }
  json::Writer w;
  w.set("sampleCount", sampleCount)
      .set("pendingACKs", pendingACKs)
      .set("timedOutACKs", timedOutACKs)
      .set("capacityDropped", capacityDropped)
      .set("sampleAgeMS", sampleAgeMS)
      .set("captureToACK", captureToACK)
      .set("senderQueue", senderQueue)
      .set("receiverQueue", receiverQueue)
      .set("receiverApply", receiverApply);
  json::Json object = w.set("controlQueueMS", controlQueueMS)
                          .set("mainQueueMS", mainQueueMS)
                          .set("reportIntervalMS", reportIntervalMS)
                          .set("snapshotAgeMS", snapshotAgeMS)
                          .set("heartbeatAgeMS", heartbeatAgeMS)
                          .set("heartbeatMaxGapMS", heartbeatMaxGapMS)
                          .set("heartbeatTimeoutAgeMS", heartbeatTimeoutAgeMS)
                          .take();
  object["resets"] = std::move(resetList);
  return object;
}

InputDiagnosticSnapshot InputDiagnosticSnapshot::fromJson(const json::Json& j) {
  json::Reader r(j);
  InputDiagnosticSnapshot s;
  s.sampleCount = r.required<std::int64_t>("sampleCount");
  s.pendingACKs = r.required<std::int64_t>("pendingACKs");
  s.timedOutACKs = r.required<std::int64_t>("timedOutACKs");
  s.capacityDropped = r.required<std::int64_t>("capacityDropped");
  s.sampleAgeMS = r.optional<double>("sampleAgeMS");
  s.captureToACK = r.required<InputDiagnosticDistribution>("captureToACK");
  s.senderQueue = r.required<InputDiagnosticDistribution>("senderQueue");
  s.receiverQueue = r.required<InputDiagnosticDistribution>("receiverQueue");
  s.receiverApply = r.required<InputDiagnosticDistribution>("receiverApply");
  const json::Json* list = r.find("resets");
  if (!list || !list->is_array() || list->size() % 2 != 0) json::throwDecode("key \"resets\": malformed");
  for (std::size_t i = 0; i < list->size(); i += 2)
    s.resets[json::decode<InputDiagnosticReset>((*list)[i])] = json::decode<std::int64_t>((*list)[i + 1]);
  s.controlQueueMS = r.required<double>("controlQueueMS");
  s.mainQueueMS = r.required<double>("mainQueueMS");
  s.reportIntervalMS = r.required<double>("reportIntervalMS");
  s.snapshotAgeMS = r.required<double>("snapshotAgeMS");
  s.heartbeatAgeMS = r.optional<double>("heartbeatAgeMS");
  s.heartbeatMaxGapMS = r.optional<double>("heartbeatMaxGapMS");
  s.heartbeatTimeoutAgeMS = r.optional<double>("heartbeatTimeoutAgeMS");
  return s;
}

}  // namespace quandrel
