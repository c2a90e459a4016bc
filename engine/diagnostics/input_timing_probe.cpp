#include "engine/diagnostics/input_timing_probe.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

bool InputEventTimingProbe::record(std::uint64_t sequence, double captured, double now, double interval) {
  if (!std::isfinite(captured) || !std::isfinite(now) || now < captured || now < nextSample_) return false;
  expire(now);
  if (pending_.size() >= kMaximumPending) {
    ++capacityDropped_;
    return false;
  }
  nextSample_ = now + interval;
  pending_[sequence] = {captured, now};
  return true;
}

void InputEventTimingProbe::expire(double now) {
  if (!std::isfinite(now)) return;
  timedOut_ += static_cast<std::int64_t>(
      std::erase_if(pending_, [now](const auto& entry) { return now - entry.second.sent >= kPendingTimeout; }));
}

void InputEventTimingProbe::acknowledge(std::uint64_t sequence, double now, double receiverQueueMS,
                                        double receiverApplyMS) {
  expire(now);
  if (!std::isfinite(now) || !std::isfinite(receiverQueueMS) || !std::isfinite(receiverApplyMS)) return;
  auto acceptable = [](double ms) { return ms >= 0 && ms <= kMaximumReceiverMS; };
  if (!acceptable(receiverQueueMS) || !acceptable(receiverApplyMS)) return;
  auto entry = pending_.find(sequence);
  if (entry == pending_.end() || now < entry->second.sent) return;
  const Pending input = entry->second;
  pending_.erase(entry);
  ++acknowledgedCount_;
  if (samples_.size() >= kMaximumSamples) samples_.pop_front();
  samples_.push_back({(now - input.captured) * 1000, (input.sent - input.captured) * 1000, receiverQueueMS,
                      receiverApplyMS});
}

void InputEventTimingProbe::discardPending() {
  pending_.clear();
  nextSample_ = 0;
}

double InputEventTimingProbe::percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto count = static_cast<std::int64_t>(values.size());
  const auto rank = static_cast<std::int64_t>(std::ceil(fraction * static_cast<double>(count)));
  return values[static_cast<std::size_t>(std::clamp<std::int64_t>(rank - 1, 0, count - 1))];
}

void InputRoundTripProbe::acknowledge(std::uint64_t sequence, double now) {
  if (!pending_ || pending_->sequence != sequence || !std::isfinite(now) || now < pending_->sent) return;
  const double sent = pending_->sent;
  pending_.reset();
  if (samples_.size() >= kMaximumSamples) samples_.pop_front();
  samples_.push_back((now - sent) * 1000);
}

}  // namespace quandrel
