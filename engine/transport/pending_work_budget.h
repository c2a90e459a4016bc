#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quandrel {

// Bounds the work a producer may queue for a consumer on another queue: at
// most `maximumCount` items and `maximumBytes` bytes outstanding at once.
//
// A producer reserves one item of a given size before queueing the work, and
// the consumer releases it (with the same size) once the work is handled or
// dropped. Every true result of `reserve`/`tryReserve` is matched by exactly
// one `release`; a false result means the item must not be queued.
//
// `stop()` refuses every later reservation and wakes every blocked producer,
// so an owner can shut a pipeline down without leaving a thread blocked. A
// stopped budget is never reopened. Call `stop()` before dropping the budget
// whenever a producer may still be blocked in `reserve`.
//
// Thread-safe: producers and consumers run on different threads; the one
// mutex is never held while calling out.
class PendingWorkBudget {
public:
  // Both limits must be above 0; anything else is a programming error that
  // ends the process.
  PendingWorkBudget(std::int64_t maximumCount, std::int64_t maximumBytes);
  PendingWorkBudget(const PendingWorkBudget&) = delete;
  PendingWorkBudget& operator=(const PendingWorkBudget&) = delete;

  // Reserves one item of `bytes`, blocking the calling thread while there is
  // no room. False at once for a size that can never fit (negative or above
  // `maximumBytes`), and false when the budget is or becomes stopped.
  bool reserve(std::int64_t bytes);
  // As `reserve`, but never blocks: false also means "no room right now".
  bool tryReserve(std::int64_t bytes);
  // Returns one reserved item of `bytes`. Works after `stop()` too, so
  // outstanding work drains normally. Releasing what was never reserved is a
  // programming error that ends the process.
  void release(std::int64_t bytes);
  // Refuses every later reservation and wakes every blocked producer.
  void stop();

  std::int64_t maximumCount() const { return maximumCount_; }
  std::int64_t maximumBytes() const { return maximumBytes_; }
  // Snapshots for owners' logs and for tests; stale as soon as they return.
  std::int64_t count() const;
  std::int64_t bytes() const;
  std::int64_t waiters() const;
  bool isStopped() const;

private:
  bool fitsLocked(std::int64_t bytes) const;

  const std::int64_t maximumCount_;
  const std::int64_t maximumBytes_;
  mutable std::mutex mutex_;
  std::condition_variable condition_;
  std::int64_t count_ = 0;
  std::int64_t bytes_ = 0;
  std::int64_t waiters_ = 0;
  bool stopped_ = false;
};

}  // namespace quandrel
