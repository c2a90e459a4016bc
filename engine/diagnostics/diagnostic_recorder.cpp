#include "engine/diagnostics/diagnostic_recorder.h"

#include <utility>

namespace quandrel {

void DiagnosticRecorder::record(DiagnosticCode code, const Uuid& peer, std::uint16_t lane, std::int64_t value,
                                std::optional<Uuid> transfer) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  // Clamped here so that one odd value cannot make a whole report invalid.
  Entry entry{peer, DiagnosticEvent::now(code, lane, DiagnosticEvent::clampedValue(value), transfer)};
  if (entries_.size() < kCapacity) {
    entries_.push_back(std::move(entry));
  } else {
    entries_[head_] = std::move(entry);
    head_ = (head_ + 1) % kCapacity;
  }
}

void DiagnosticRecorder::setEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
  clearLocked();
  if (enabled) {
    entries_.reserve(kCapacity);
  } else {
    entries_.shrink_to_fit();
  }
}

bool DiagnosticRecorder::isEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

std::vector<DiagnosticRecorder::Entry> DiagnosticRecorder::drain() {
  std::lock_guard lock(mutex_);
  std::vector<Entry> drained;
  drained.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i)
    drained.push_back(std::move(entries_[(head_ + i) % entries_.size()]));
  clearLocked();
  return drained;
}

void DiagnosticRecorder::clearLocked() {
  entries_.clear();  // keeps the capacity
  head_ = 0;
}

}  // namespace quandrel
