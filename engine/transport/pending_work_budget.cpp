#include "engine/transport/pending_work_budget.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/logger.h"

namespace quandrel {

namespace {

[[noreturn]] void misuse(std::string_view what) {
  Logger("pending-work").fault("PendingWorkBudget misuse: {}", {pub(what)});
  std::fprintf(stderr, "PendingWorkBudget misuse: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace

PendingWorkBudget::PendingWorkBudget(std::int64_t maximumCount, std::int64_t maximumBytes)
    : maximumCount_(maximumCount), maximumBytes_(maximumBytes) {
  if (maximumCount <= 0 || maximumBytes <= 0) misuse("limits must be above 0");
}

bool PendingWorkBudget::fitsLocked(std::int64_t bytes) const {
  return count_ < maximumCount_ && maximumBytes_ - bytes_ >= bytes;
}

bool PendingWorkBudget::reserve(std::int64_t bytes) {
  if (bytes < 0 || bytes > maximumBytes_) return false;  // could never fit: do not wait for it
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (fitsLocked(bytes)) {
      ++count_;
      bytes_ += bytes;
      return true;
    }
    ++waiters_;
    condition_.wait(lock);
    --waiters_;
  }
  return false;
}

bool PendingWorkBudget::tryReserve(std::int64_t bytes) {
  if (bytes < 0 || bytes > maximumBytes_) return false;
  std::lock_guard lock(mutex_);
  if (stopped_ || !fitsLocked(bytes)) return false;
  ++count_;
  bytes_ += bytes;
  return true;
}

void PendingWorkBudget::release(std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes < 0 || count_ <= 0 || bytes_ < bytes) misuse("release without a matching reservation");
  --count_;
  bytes_ -= bytes;
  // Every waiter is woken, not one: the one a single wake-up picked might need
  // more room than was freed and go back to sleep, while another waiter that
  // would fit stayed asleep with room available.
  if (waiters_ > 0) condition_.notify_all();
}

void PendingWorkBudget::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (waiters_ > 0) condition_.notify_all();
}

std::int64_t PendingWorkBudget::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::int64_t PendingWorkBudget::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::int64_t PendingWorkBudget::waiters() const {
  std::lock_guard lock(mutex_);
  return waiters_;
}

bool PendingWorkBudget::isStopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace quandrel
