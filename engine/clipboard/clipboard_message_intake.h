#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/transport/pending_work_budget.h"
#include "engine/wire/wire_message.h"
#include "runtime/uuid.h"

namespace quandrel {

// The bounded hand-over of clipboard messages from the lane's queue to the
// coordinator: at most 128 messages and 4 MiB of estimated cost outstanding.
// The lane's queue reserves each message's share before handing it on and
// blocks while the budget is full: that is the clipboard lane's
// back-pressure. A share is returned when the last copy of its reservation
// goes, whether the message was handled or dropped.
//
// A run: `stop` refuses every later reservation, wakes a blocked lane queue
// (which then drops its message) and ends the run, so that reservations made
// before it are no longer current; `restart` opens a fresh budget and run.
//
// Threads: every member may be called from any thread.
class ClipboardMessageIntake {
public:
  static constexpr std::int64_t kMaximumCount = 128;
  static constexpr std::int64_t kMaximumBytes = 4194304;

  // One message's share of the budget of the run it was made in.
  class Reservation {
  public:
    Reservation(std::shared_ptr<PendingWorkBudget> budget, std::int64_t cost, Uuid run)
        : budget_(std::move(budget)), cost_(cost), run_(run) {}
    ~Reservation() { budget_->release(cost_); }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    const Uuid& run() const { return run_; }

  private:
    std::shared_ptr<PendingWorkBudget> budget_;
    std::int64_t cost_;
    Uuid run_;
  };

  // The message with only what the clipboard reads: kind, version 1, epoch,
  // transfer, and the manifest of an offer or the representation, offset and
  // data of a chunk. Nothing for a kind other than the six clipboard kinds.
  static std::optional<WireMessage> trim(const WireMessage& message);
  // Data bytes + 512 per manifest representation + 64 per destination + 1024.
  static std::int64_t cost(const WireMessage& message);

  // Reserves `cost`, waiting while there is no room. Null (the message is
  // dropped) for a cost above the byte budget or once the run is stopped.
  std::shared_ptr<Reservation> reserve(std::int64_t cost);
  // Whether `reservation` belongs to the current run.
  bool isCurrent(const Reservation& reservation) const;
  // Ends the run (see the class comment). Nothing happens when stopped.
  void stop();
  // After a stop: a fresh budget and run. Nothing happens while running.
  void restart();

  // Tests: the current run's budget.
  std::shared_ptr<PendingWorkBudget> budget() const;

private:
  static std::shared_ptr<PendingWorkBudget> makeBudget() {
    return std::make_shared<PendingWorkBudget>(kMaximumCount, kMaximumBytes);
  }

  mutable std::mutex mutex_;
  std::shared_ptr<PendingWorkBudget> budget_ = makeBudget();
  Uuid run_ = Uuid::random();
  bool stopped_ = false;
};

}  // namespace quandrel
