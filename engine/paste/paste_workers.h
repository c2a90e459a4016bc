#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/paste/paste_decision_window.h"
#include "engine/paste/paste_message.h"

namespace quandrel {

// The worker threads of the paste engine's streams and size measurements,
// and the one lock and condition through which they wait for what other
// threads hand them: a hop's answer from the engine's queue, a send
// completion from the lane, a decision from the peer, a timer.
//
// Closing wakes every waiter and makes every later wait return at once, so
// a released engine never leaves a worker blocked; `join` then waits for
// the threads. Thread-safe; `join` must not run on a worker.
class PasteWorkers {
public:
  // The one decision a stream waits for about one entry. Guarded by the
  // workers' lock: read it inside `waitUntil`/`update` only.
  struct EntryReply {
    std::optional<PasteEntryDecision> value;
    bool withdrawn = false;  // the send ended: stop waiting
    // The engine's queue found the transfer still authorised when it stored `value`.
    bool authorized = false;
  };

  // The decisions of a stream that runs ahead of them (requests of version
  // 3), in the order they come, and the end of its send. Guarded by the lock.
  struct AheadDecisions {
    PasteDecisionWindow window;
    bool withdrawn = false;  // the send ended: stop
  };

  // The file lane refuses a message, and closes, when more than 256 KiB are
  // on their way; four pieces of 32 KiB in their JSON form fit beside its
  // other messages (as did the single message of each of four streams).
  // Streams share this budget of bytes in JSON form (each message counted as
  // its content's Base64 and 1 KiB more, see `laneCost`); `laneBytes`
  // counts those of their messages handed to the lanes and not yet taken,
  // guarded by the lock: read and change it inside `waitUntil`/`update` only.
  static constexpr std::size_t laneCost(std::size_t contentBytes) { return (contentBytes + 2) / 3 * 4 + 1024; }
  static std::size_t laneCost(const WireMessage& message) { return laneCost(message.data ? message.data->size() : 0); }
  static constexpr std::size_t kLaneBytes = 4 * ((PasteMessage::kSentChunkBytes + 2) / 3 * 4 + 1024);
  std::size_t laneBytes = 0;
  // Streams waiting for the lanes to take their messages or for the budget
  // to drain; a lane taking a message wakes the workers only while one does.
  std::size_t windowWaiters = 0;

  PasteWorkers() = default;
  ~PasteWorkers();
  PasteWorkers(const PasteWorkers&) = delete;
  PasteWorkers& operator=(const PasteWorkers&) = delete;

  // Runs `work` on a new thread; nothing once closed. Finished threads are
  // joined here as new ones start.
  void spawn(std::function<void()> work);

  // Runs `change` under the lock, then wakes every waiter.
  void update(const std::function<void()>& change);
  // Runs `change` under the lock and wakes every waiter when it answers
  // true: for frequent changes that only some waits care about.
  void updateWaking(const std::function<bool()>& change);
  // Waits until `ready` (evaluated under the lock) holds or the workers are
  // closed; answers `ready` as last evaluated.
  bool waitUntil(const std::function<bool()>& ready);

  // Stores a decision, and whether the transfer was found `authorized` with
  // it, and wakes the waiting stream. True when this or the previously
  // stored decision is `wait` (the exchange the diagnostics note).
  bool deliver(EntryReply& reply, PasteEntryDecision decision, bool authorized);
  // Hands a decision about `entry` to a stream that runs ahead, and wakes it.
  PasteDecisionWindow::Taken deliver(AheadDecisions& decisions, const Uuid& entry, PasteEntryDecision decision);
  // Ends the wait of such a stream (its send ended).
  void withdraw(AheadDecisions& decisions);

  void close();
  bool isClosed() const;
  // Joins every thread started so far. Call after `close`.
  void join();

private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  void reapLocked(std::list<Worker>& finished);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  std::list<Worker> threads_;
};

}  // namespace quandrel
