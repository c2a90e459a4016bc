#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/json.h"

namespace quandrel {

// The kinds of input route reset a controlling machine counts per peer.
enum class InputDiagnosticReset {
  routeChanged,
  disconnected,
  stopped,
  entryTimeout,
  captureLost,
  heartbeatTimeout,
  invalidInput,
};

// The p50/p95/max summary of one millisecond series (nearest rank); an
// empty series is 0, 0, 0.
struct InputDiagnosticDistribution {
  // One day: the longest duration a valid report carries.
  static constexpr double kMaximumMS = 86'400'000;

  double p50MS = 0;
  double p95MS = 0;
  double maxMS = 0;

  // The summary of `values`.
  static InputDiagnosticDistribution of(const std::vector<double>& values);
  // Each value finite, not negative and at most one day; p50 <= p95 <= max.
  bool valid() const;

  json::Json toJson() const;
  static InputDiagnosticDistribution fromJson(const json::Json& j);

  friend bool operator==(const InputDiagnosticDistribution&, const InputDiagnosticDistribution&) = default;
};

// The per-peer report of input latency and route health a controlling
// machine puts into a diagnostics report. Durations are milliseconds,
// counts signed 64-bit. Receivers drop a report whose snapshot is not
// `valid()`.
struct InputDiagnosticSnapshot {
  static constexpr std::int64_t kMaximumSamples = 512;
  static constexpr std::int64_t kMaximumPending = 128;

  std::int64_t sampleCount = 0;
  std::int64_t pendingACKs = 0;
  std::int64_t timedOutACKs = 0;
  std::int64_t capacityDropped = 0;
  std::optional<double> sampleAgeMS;
  InputDiagnosticDistribution captureToACK;
  InputDiagnosticDistribution senderQueue;
  InputDiagnosticDistribution receiverQueue;
  InputDiagnosticDistribution receiverApply;
  // Kinds that never happened are missing.
  std::map<InputDiagnosticReset, std::int64_t> resets;
  // Filled after building by the collecting queues.
  double controlQueueMS = 0;
  double mainQueueMS = 0;
  double reportIntervalMS = 0;
  double snapshotAgeMS = 0;
  std::optional<double> heartbeatAgeMS;
  std::optional<double> heartbeatMaxGapMS;
  std::optional<double> heartbeatTimeoutAgeMS;

  bool valid() const;

  // "resets" travels as an array of alternating word and count; reading
  // fails for an odd length, an unknown word or a count that is no integer
  // (a repeated word keeps its later count). Every other member but the
  // four optional durations is required.
  json::Json toJson() const;
  static InputDiagnosticSnapshot fromJson(const json::Json& j);

  friend bool operator==(const InputDiagnosticSnapshot&, const InputDiagnosticSnapshot&) = default;
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::InputDiagnosticReset> {
  static constexpr std::array<std::pair<quandrel::InputDiagnosticReset, std::string_view>, 7> table{{
      {quandrel::InputDiagnosticReset::routeChanged, "routeChanged"},
      {quandrel::InputDiagnosticReset::disconnected, "disconnected"},
      {quandrel::InputDiagnosticReset::stopped, "stopped"},
      {quandrel::InputDiagnosticReset::entryTimeout, "entryTimeout"},
      {quandrel::InputDiagnosticReset::captureLost, "captureLost"},
      {quandrel::InputDiagnosticReset::heartbeatTimeout, "heartbeatTimeout"},
      {quandrel::InputDiagnosticReset::invalidInput, "invalidInput"},
  }};
};
