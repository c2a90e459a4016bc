#include "engine/wire/input_delivery_sender.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/wire/binary_input.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

// Due tests compare against the same sums that nextActionDeadline reports, so
// a timer that fires exactly at a reported deadline always finds work; the
// difference form (now - sent >= interval) can fall short of it by rounding.
bool dueForResend(const InputDeliverySender::Pending& entry, double now) {
  return now >= entry.lastSent + InputDeliverySender::kRetransmitInterval;
}

bool pastFallbackAge(const InputDeliverySender::Pending& entry, double now) {
  return now >= entry.firstSent + InputDeliverySender::kFallbackAge;
}

}  // namespace

void InputDeliverySender::checkRoom(double now) const {
  if (sequence_ == std::numeric_limits<std::uint64_t>::max() || pending_.size() >= kPendingLimit ||
      !std::isfinite(now)) {
    fail(BinaryInputError::overflow);
  }
}

Bytes InputDeliverySender::enqueue(const WireMessage& message, const Uuid& epoch, double now) {
  checkRoom(now);
  return enqueue(BinaryInput::encodeMessage(epoch, sequence_ + 1, message), now);
}

// Nothing here changes before the checks and the renumbering have passed.
Bytes InputDeliverySender::enqueue(Bytes packet, double now) {
  checkRoom(now);
  const std::uint64_t delivery = sequence_ + 1;
  BinaryInput::renumber(packet, delivery);
  pending_.emplace(delivery, Pending{packet, now, now});
  sequence_ = delivery;
  return packet;
}

void InputDeliverySender::acknowledge(std::uint64_t delivery) {
  if (delivery == 0 || delivery > sequence_) fail(BinaryInputError::malformed);
  pending_.erase(pending_.begin(), pending_.upper_bound(delivery));
}

bool InputDeliverySender::needsFallback(double now) const {
  if (pending_.size() >= kFallbackCount) return true;
  return std::ranges::any_of(pending_, [now](const auto& item) { return pastFallbackAge(item.second, now); });
}

std::optional<double> InputDeliverySender::nextActionDeadline(bool viaUDP) const {
  std::optional<double> earliest;
  const bool fallbackDue = pending_.size() >= kFallbackCount;
  for (const auto& [delivery, entry] : pending_) {
    double deadline;
    if (!viaUDP) {
      deadline = entry.firstSent + kStreamDeadline;
    } else if (fallbackDue) {
      deadline = std::min(entry.firstSent, entry.lastSent + kRetransmitInterval);
    } else {
      deadline = std::min(entry.lastSent + kRetransmitInterval, entry.firstSent + kFallbackAge);
    }
    if (!earliest || deadline < *earliest) earliest = deadline;
  }
  return earliest;
}

std::vector<Bytes> InputDeliverySender::retransmit(double now, bool all) {
  std::vector<Bytes> due;
  for (auto& [delivery, entry] : pending_) {
    if (!all && !dueForResend(entry, now)) continue;
    entry.lastSent = now;
    due.push_back(entry.data);
  }
  return due;
}

}  // namespace quandrel
