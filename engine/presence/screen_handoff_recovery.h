#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/scheduler.h"
#include "runtime/uuid.h"

namespace quandrel {

// The retry state of the screen view of the controlled peer. When that
// view ends it is asked for again after 0.25, 0.5, 1 and 2 s, and then no
// more; a view shown for 2 s counts as a success and starts a fresh series.
// Only the first request of a series may show a preview, and no request is
// allowed while a retry is pending or after giving up.
//
// Single-threaded: everything runs on one queue (the main queue), where the
// scheduler's timers must fire too. A retry that has gone stale is
// recognised when it comes due (generation and target), not cancelled.
class ScreenHandoffRecovery : public std::enable_shared_from_this<ScreenHandoffRecovery> {
public:
  static constexpr double kDelays[] = {0.25, 0.5, 1, 2};
  // Seconds of presentation after which a series counts as a success.
  static constexpr double kSuccessSpan = 2;

  // `scheduler` (clock and timers) must outlive the recovery.
  static std::shared_ptr<ScreenHandoffRecovery> make(Scheduler& scheduler);

  // A scheduled retry is due: asks for the target's view again.
  std::function<void(const Uuid& peer)> retry;

  // A different target starts a fresh series; the same one changes nothing.
  void setTarget(const std::optional<Uuid>& target);
  // A hand-off may request `peer`'s view: it is the target, with no retry
  // pending and the retries not used up.
  bool canRequest(const Uuid& peer) const;
  // A view of `peer` ended; schedules the next retry of the series (at most
  // one is ever pending), or gives up after the fourth.
  void failed(const Uuid& peer);
  // A frame of the hand-off view of `peer` was presented; counts only while
  // a series runs, and cancels a pending retry.
  void presented(const Uuid& peer);
  // Only the first request of a series shows a preview.
  bool shouldPreview(const Uuid& peer) const;
  // The peer's situation changed (view connection, report, proximity).
  void environmentChanged(const Uuid& peer);
  void reset();

  const std::optional<Uuid>& target() const { return target_; }
  bool pending() const { return pending_; }
  bool exhausted() const { return exhausted_; }
  int attempt() const { return attempt_; }

private:
  explicit ScreenHandoffRecovery(Scheduler& scheduler) : scheduler_(scheduler) {}
  void due(const Uuid& peer, std::uint64_t generation);

  Scheduler& scheduler_;
  std::optional<Uuid> target_;
  std::uint64_t generation_ = 0;
  int attempt_ = 0;
  bool pending_ = false;
  bool exhausted_ = false;
  std::optional<double> firstPresentationAt_;
};

}  // namespace quandrel
