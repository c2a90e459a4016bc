#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "runtime/executor.h"
#include "runtime/scheduler.h"
#include "runtime/work_item.h"

namespace quandrel {

// Sends a fixed number of numbered items (0 to count - 1) through an
// asynchronous sender, at most `batchSize` at a time, gives each batch
// `timeout` seconds from just before its first item leaves, stops as soon as
// the work is no longer wanted, and reports the outcome exactly once.
// It knows nothing of frames or lanes: what an item is, how it is sent and
// whether the work is still wanted are its functions.
//
// Outcome: true only when every item was confirmed and `isCurrent` still
// answers true at the end; false on the first failed item, a batch not
// confirmed by its deadline, loss of currency (asked before every batch,
// before every item and at the end) or `cancel`. No item is sent twice and
// nothing is retried; reports that arrive after the end are ignored.
//
// Threads: `start` and `cancel` may be called from any thread and return at
// once; every state change, every `send`, `isCurrent` and the completion run
// on `queue`. A sender may call its done callback from any thread, also
// inline. The scheduler's timers may fire on any thread.
//
// Lifetime: made with `make` (a shared object); the caller keeps it while it
// runs. `start` and `cancel` keep it alive until their queued work ran; the
// timer and the done callbacks hold it weakly. A delivery destroyed before
// it ended never calls its completion.
class RemoteFrameDelivery : public std::enable_shared_from_this<RemoteFrameDelivery> {
public:
  using Done = std::function<void(bool ok)>;
  using Send = std::function<void(std::int64_t index, Done done)>;
  using Completion = std::function<void(bool delivered)>;

  // The sharing side's figures per route.
  static constexpr std::int64_t kDatagramBatch = 16;
  static constexpr double kDatagramBatchTimeout = 0.05;
  static constexpr double kRecordTimeout = 2.0;
  static constexpr double kMessageTimeout = 2.0;

  // Nothing is sent and no timer exists before `start`. `count` below 0
  // counts as 0 and `batchSize` below 1 as 1. Both references outlive the
  // delivery.
  static std::shared_ptr<RemoteFrameDelivery> make(Executor& queue, Scheduler& scheduler, std::int64_t count,
                                                   std::int64_t batchSize, double timeout,
                                                   std::function<bool()> isCurrent, Send send,
                                                   Completion completion);
  ~RemoteFrameDelivery();

  // Begins the delivery; only the first call has an effect, and none after
  // `cancel`.
  void start();
  // Ends the delivery with false unless it has ended already. Valid before
  // and after `start`.
  void cancel();

private:
  // The items of one batch whose confirmation is still awaited; shared by
  // their done callbacks, which may run concurrently.
  class Batch {
  public:
    explicit Batch(std::set<std::int64_t> remaining) : remaining_(std::move(remaining)) {}
    // True when `index` completes the batch, false when the batch has just
    // failed, nothing for a repeated report, a report after the batch failed
    // or one that leaves items outstanding.
    std::optional<bool> received(std::int64_t index, bool ok);

  private:
    std::mutex mutex_;
    std::set<std::int64_t> remaining_;
  };

  RemoteFrameDelivery(Executor& queue, Scheduler& scheduler, std::int64_t count, std::int64_t batchSize,
                      double timeout, std::function<bool()> isCurrent, Send send, Completion completion);

  void startOnQueue();
  void advance();
  void armTimer();
  void timerFired();
  void finish(bool delivered);
  void cancelOnQueue();
  Done doneFor(const std::shared_ptr<Batch>& batch, std::int64_t index);

  Executor& queue_;
  Scheduler& scheduler_;
  const std::int64_t count_;
  const std::int64_t batchSize_;
  const double timeout_;
  const std::function<bool()> isCurrent_;
  Send send_;
  Completion completion_;
  std::shared_ptr<WorkItem> timer_;
  std::int64_t next_ = 0;
  bool started_ = false;
  double deadline_ = std::numeric_limits<double>::infinity();
};

}  // namespace quandrel
