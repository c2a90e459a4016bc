#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "engine/video/diagnostic_switch.h"
#include "runtime/uuid.h"

namespace quandrel {

// The log line of one traced stage:
// "session=<UUID> stage=<name> elapsedMs=<%f> value=<n>".
std::string latencyLine(const Uuid& session, std::string_view stage, double elapsedMs, std::int64_t value);

// Traces how long the steps of a view session take: the first mark of a
// session fixes its start, and the first mark of each stage logs the
// milliseconds since then (log category "view-latency").
//
// Off unless `enable(seconds)` switched it on, for at most 600 seconds; only a
// local operator setting does that. While off, `mark` costs one relaxed byte
// read and calls neither its stage nor its value callable. Safe from any
// thread; callables and logging run outside the lock. At most 64 sessions are
// traced; sessions are forgotten all at once, at `enable` and at expiry.
class RemoteViewLatency {
public:
  static constexpr std::size_t maximumSessions = 64;

  using Uptime = std::function<double()>;
  using Writer = std::function<void(const std::string& line)>;
  RemoteViewLatency(Uptime uptime, Writer write);

  // Traces for the clamped duration, or switches off for 0; forgets all sessions.
  void enable(double seconds);

  // Whether tracing is on now; past the deadline it switches off and forgets
  // every session.
  bool isEnabled();

  // Marks `stage()` for `session`. Nothing happens while off or without a
  // session; `value()` is called only when the mark is logged.
  template <typename Stage, typename Value>
    requires std::is_invocable_v<Stage> && std::is_invocable_r_v<std::int64_t, Value>
  void mark(Stage&& stage, const std::optional<Uuid>& session, Value&& value) {
    if (!fastPath_.load() || !session) return;
    const std::string name(stage());
    const double now = uptime_();
    const std::optional<double> elapsed = record(name, *session, now);
    if (!elapsed) return;
    write_(latencyLine(*session, name, *elapsed, static_cast<std::int64_t>(value())));
  }
  template <typename Stage>
    requires std::is_invocable_v<Stage>
  void mark(Stage&& stage, const std::optional<Uuid>& session) {
    mark(std::forward<Stage>(stage), session, [] { return std::int64_t{0}; });
  }

private:
  struct Trace {
    double start = 0;
    std::set<std::string, std::less<>> stages;
  };

  // Elapsed milliseconds since the session's first mark, or nothing when the
  // stage was marked before, the session is one too many, or tracing expired.
  std::optional<double> record(std::string_view stage, const Uuid& session, double now);

  std::mutex lock_;
  DiagnosticSwitch fastPath_;
  Uptime uptime_;
  Writer write_;
  double deadline_ = 0;
  std::unordered_map<Uuid, Trace> sessions_;
};

}  // namespace quandrel
