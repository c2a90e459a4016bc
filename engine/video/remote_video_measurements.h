#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/video/diagnostic_switch.h"

namespace quandrel {

// Count, median, 95th percentile and maximum of one stage's samples.
struct StageSummary {
  std::int64_t count = 0;
  double p50 = 0;
  double p95 = 0;
  double max = 0;
  friend bool operator==(const StageSummary&, const StageSummary&) = default;
};

// Summary of `sorted` (ascending, at least one value): p50 at index n / 2,
// p95 at min(n - 1, floor(n * 0.95)), max the last value.
StageSummary summarizeSorted(std::span<const double> sorted);

// The log line of one stage:
// "stage=<name> count=<n> p50Ms=<%f> p95Ms=<%f> maxMs=<%f>".
std::string measurementSummaryLine(std::string_view stage, const StageSummary& summary);

// Millisecond timings of named stages of the video pipeline, summarised per
// stage in the log every 120 samples and at `flush()`.
//
// Off unless `enable(seconds)` switched it on, for at most 600 seconds; only a
// local operator setting does that. While off, `add` costs one relaxed byte
// read and does not call its timing callable. All members are safe from any
// thread; summaries are built and written outside the lock, on the caller's
// thread. Memory is bounded: 16 stage names x 119 pending samples.
class RemoteVideoMeasurements {
public:
  static constexpr std::size_t maximumStages = 16;
  static constexpr std::size_t samplesPerSummary = 120;

  // `uptime` reads uptime seconds; `write` receives each finished summary line.
  using Uptime = std::function<double()>;
  using Writer = std::function<void(const std::string& line)>;
  RemoteVideoMeasurements(Uptime uptime, Writer write);

  // Records for the clamped duration (see clampDiagnosticDuration), or turns
  // recording off for 0; always discards pending samples.
  void enable(double seconds);

  // Records one sample of `stage`; `milliseconds` is called only while
  // recording is on. Negative and non-finite samples are ignored; so is a new
  // stage while 16 stage names are held. Past the deadline recording turns off.
  template <typename Milliseconds>
    requires std::is_invocable_r_v<double, Milliseconds>
  void add(std::string_view stage, Milliseconds&& milliseconds) {
    if (!fastPath_.load()) return;
    const double now = uptime_();
    const double value = static_cast<double>(milliseconds());
    record(stage, now, value);
  }

  // Logs the summary of every stage holding samples and discards them,
  // whatever the switch and the deadline say.
  void flush();

  // The fast-path flag: a hint, true from `enable` until the first `add` that
  // finds the deadline passed.
  bool isSwitchedOn() const { return fastPath_.load(); }

private:
  void record(std::string_view stage, double now, double value);
  void writeSummary(std::string_view stage, std::vector<double> values) const;

  std::mutex lock_;
  DiagnosticSwitch fastPath_;
  Uptime uptime_;
  Writer write_;
  std::map<std::string, std::vector<double>, std::less<>> samples_;
  double deadline_ = 0;
};

}  // namespace quandrel
