#include "engine/diagnostics/input_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quandrel {

namespace {

// Milliseconds from seconds, a negative or undefined span read as 0.
double spanMS(double seconds) {
  const double ms = seconds * 1000;
  return std::isnan(ms) || ms < 0 ? 0 : ms;
}

double capped(double ms) { return std::min(ms, InputDiagnosticDistribution::kMaximumMS); }

std::optional<double> capped(std::optional<double> ms) {
  if (ms) return capped(*ms);
  return std::nullopt;
}

template <typename Field>
InputDiagnosticDistribution distribution(const std::deque<InputEventTimingProbe::Sample>& samples, Field field) {
  std::vector<double> values;
  values.reserve(samples.size());
  for (const auto& sample : samples) values.push_back(capped(sample.*field));
  return InputDiagnosticDistribution::of(values);
}

}  // namespace

void InputDiagnostics::configure(const std::map<Uuid, double>& deadlines, double now) {
  std::erase_if(states_, [&](const auto& entry) {
    return !deadlines.contains(entry.first) || !(entry.second.deadline > now);
  });
  std::size_t taken = 0;
  for (const auto& [peer, deadline] : deadlines) {
    if (taken++ == kMaximumPeers) break;
    if (!std::isfinite(deadline) || !(deadline > now)) continue;
    auto found = states_.find(peer);
    if (found != states_.end()) {
      found->second.deadline = deadline;
    } else {
      states_.emplace(peer, State{.deadline = deadline});
    }
  }
}

InputDiagnostics::State* InputDiagnostics::measured(const Uuid& peer, double now) {
  auto found = states_.find(peer);
  if (found == states_.end() || !(found->second.deadline > now)) return nullptr;
  return &found->second;
}

bool InputDiagnostics::sent(const Uuid& peer, std::uint64_t sequence, double captured, double now) {
  State* state = measured(peer, now);
  return state && state->probe.record(sequence, captured, now, kSamplingInterval);
}

void InputDiagnostics::acknowledge(const Uuid& peer, std::uint64_t sequence, double now, double queueMS,
                                   double applyMS) {
  State* state = measured(peer, now);
  if (!state) return;
  const auto before = state->probe.acknowledgedCount();
  state->probe.acknowledge(sequence, now, queueMS, applyMS);
  if (state->probe.acknowledgedCount() > before) state->lastSample = now;
}

void InputDiagnostics::reset(InputDiagnosticReset kind, const Uuid& peer, double now) {
  State* state = measured(peer, now);
  if (!state) return;
  ++state->resets[kind];
  state->probe.expire(now);
  state->probe.discardPending();
  state->lastHeartbeat.reset();
}

void InputDiagnostics::heartbeatAcknowledged(const Uuid& peer, double now, std::optional<double> previous) {
  State* state = measured(peer, now);
  if (!state) return;
  state->lastHeartbeat = now;
  if (previous) state->heartbeatMaxGapMS = std::max(state->heartbeatMaxGapMS.value_or(0), spanMS(now - *previous));
}

void InputDiagnostics::heartbeatTimedOut(const Uuid& peer, double now, double age) {
  State* state = measured(peer, now);
  if (!state) return;
  reset(InputDiagnosticReset::heartbeatTimeout, peer, now);
  state->heartbeatTimeoutAgeMS = spanMS(age);
}

std::map<Uuid, InputDiagnosticSnapshot> InputDiagnostics::snapshots(double now) {
  std::erase_if(states_, [now](const auto& entry) { return !(entry.second.deadline > now); });
  std::map<Uuid, InputDiagnosticSnapshot> result;
  for (auto& [peer, state] : states_) result.emplace(peer, snapshot(state, now));
  return result;
}

InputDiagnosticSnapshot InputDiagnostics::snapshot(State& state, double now) {
  state.probe.expire(now);
  const auto& samples = state.probe.samples();
  InputDiagnosticSnapshot s;
  s.sampleCount = static_cast<std::int64_t>(samples.size());
  s.pendingACKs = static_cast<std::int64_t>(state.probe.pendingCount());
  s.timedOutACKs = state.probe.timedOut();
  s.capacityDropped = state.probe.capacityDropped();
  if (state.lastSample) s.sampleAgeMS = capped(spanMS(now - *state.lastSample));
  using Sample = InputEventTimingProbe::Sample;
  s.captureToACK = distribution(samples, &Sample::roundTripMS);
  s.senderQueue = distribution(samples, &Sample::senderQueueMS);
  s.receiverQueue = distribution(samples, &Sample::receiverQueueMS);
  s.receiverApply = distribution(samples, &Sample::receiverApplyMS);
  s.resets = state.resets;
  if (state.lastHeartbeat) s.heartbeatAgeMS = capped(spanMS(now - *state.lastHeartbeat));
  s.heartbeatMaxGapMS = capped(state.heartbeatMaxGapMS);
  s.heartbeatTimeoutAgeMS = capped(state.heartbeatTimeoutAgeMS);
  return s;
}

}  // namespace quandrel
