#pragma once

#include <cstdint>
#include <optional>

#include "engine/diagnostics/diagnostic_code.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// One coded diagnostic event. What `lane` and `value` carry depends on the
// code: for transport codes `lane` is the listening port of the lane, for
// the others a small tag of where or why the event arose (0 when none).
//
// JSON: {"time", "code", "lane", "value", "transfer"?}; all keys but
// "transfer" required; "lane" must fit 16 unsigned bits and "value" 64 signed
// bits; an unknown code fails the whole value.
struct DiagnosticEvent {
  // The range of `value` a report may carry; the recorder clamps into it.
  static constexpr std::int64_t kMinimumValue = -1'000'000;
  static constexpr std::int64_t kMaximumValue = 134'217'728;
  // The latest `time` a report may carry, in seconds since 1970.
  static constexpr double kMaximumTime = 1e11;

  // Wall-clock seconds since 1970-01-01 00:00 UTC (not uptime).
  double time = 0;
  DiagnosticCode code = DiagnosticCode::transportReady;
  std::uint16_t lane = 0;
  std::int64_t value = 0;
  // The file-paste transfer for the codes whose names begin with "file".
  std::optional<Uuid> transfer;

  // An event stamped with the current wall-clock time; producers create
  // events only this way.
  static DiagnosticEvent now(DiagnosticCode code, std::uint16_t lane, std::int64_t value,
                             std::optional<Uuid> transfer = std::nullopt);

  // `value` limited to kMinimumValue...kMaximumValue.
  static std::int64_t clampedValue(std::int64_t value);
  // Fit for a report: `time` finite, not negative and at most kMaximumTime,
  // and `value` within range. Code, lane and transfer are not judged.
  bool reportable() const;

  json::Json toJson() const;
  static DiagnosticEvent fromJson(const json::Json& value);

  friend bool operator==(const DiagnosticEvent&, const DiagnosticEvent&) = default;
};

// The current wall-clock time in seconds since 1970-01-01 00:00 UTC.
double wallClockSecondsSince1970();

}  // namespace quandrel
