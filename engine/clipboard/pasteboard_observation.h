#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/clipboard/pasteboard_access.h"
#include "platform/callback_gate.h"
#include "runtime/engine.h"
#include "runtime/engine_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

class PasteboardObserver;

// One subscription to a pasteboard's change count (see PasteboardObserver).
// Ends when invalidated or destroyed; both are safe from any thread, any
// number of times. Ended on the executor its callback runs on, the callback
// never runs again, not even a call already posted; ended elsewhere, a call
// running at that moment finishes.
class PasteboardObservation {
public:
  ~PasteboardObservation() { invalidate(); }
  PasteboardObservation(const PasteboardObservation&) = delete;
  PasteboardObservation& operator=(const PasteboardObservation&) = delete;

  void invalidate();
  // Asks for one delivery of the current count soon, for a subscriber that
  // needs it before the pasteboard next changes (to take a baseline its own
  // try of the lock could not). With a change watch the count is read at
  // once (and again each interval while the lock is busy); with polling the
  // next tick delivers it anyway.
  void refresh();

private:
  friend class PasteboardObserver;
  PasteboardObservation(std::weak_ptr<PasteboardObserver> observer, std::string name, Uuid id,
                        platform::CallbackGate gate)
      : observer_(std::move(observer)), name_(std::move(name)), id_(id), gate_(std::move(gate)) {}

  std::weak_ptr<PasteboardObserver> observer_;
  const std::string name_;
  const Uuid id_;
  platform::CallbackGate gate_;
  std::once_flag ended_;
};

// The change-count watch the engines share: however many subscribe to one
// pasteboard (by name), the observer reads its count once per occasion and
// hands every subscriber the current count, changed or not (each keeps its
// own last count); nothing is delivered at subscription. The occasions:
// - where the pasteboard offers a change watch: each report of it (reports
//   that arrive together make one read), each `refresh`, and 0.25 s after
//   each subscription (as the poll's first tick would be). A read whose try
//   of the pasteboard lock finds it busy delivers nothing and is tried again
//   every 0.25 s until it gets through;
// - otherwise one timer polls every 0.25 s, first 0.25 s after the first
//   subscription. A tick whose try of the lock finds it busy delivers
//   nothing; the next tries again.
// When the last subscriber of a pasteboard goes, its watch or timer ends; a
// later subscription starts anew.
//
// Threads: `observe` may be called from any thread; the table and the timers
// live on the observer's queue "com.brightwerks.Quandrel.pasteboard-observer".
// Each callback is posted to the executor its subscriber named.
//
// Lifetime: an engine (runtime/engine.h). Subscriptions may outlive it; they
// then receive nothing more.
class PasteboardObserver : public Engine<PasteboardObserver> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.pasteboard-observer";
  static constexpr double kInterval = 0.25;

  static std::shared_ptr<PasteboardObserver> make(const EngineQueueFactory& makeQueue, MainQueue& mainQueue);

  // Subscribes `changed` to the change count of `board` (which must outlive
  // the subscription); it runs on `queue`.
  [[nodiscard]] std::unique_ptr<PasteboardObservation> observe(PasteboardAccess& board, Executor& queue,
                                                               std::function<void(std::int64_t change)> changed);

  // Tests: `reply` hears, on the observer's queue, how many pasteboards have
  // a running timer (a poll, or a read waiting for the lock).
  void readTimerCount(std::function<void(std::size_t timers)> reply);

private:
  friend class Engine<PasteboardObserver>;
  friend class PasteboardObservation;

  struct Subscriber {
    platform::CallbackGate gate;
    std::function<void(std::int64_t)> changed;
  };
  struct Entry {
    // The pasteboard of the subscriber that created the entry.
    PasteboardAccess* board = nullptr;
    std::map<Uuid, Subscriber> subscribers;
    // The pasteboard's change watch; none where it offers none (polling).
    std::unique_ptr<platform::Pasteboard::Watch> watch;
    // With a watch: a read is queued. Without: unused.
    bool readQueued = false;
    // The poll; with a watch, the read after a subscription or the retry of
    // a read that found the lock busy.
    std::shared_ptr<WorkItem> timer;
  };

  PasteboardObserver(std::unique_ptr<EngineQueue> queue, MainQueue& mainQueue)
      : Engine(std::move(queue), mainQueue) {}
  void releaseOnQueue();

  void add(const std::string& name, const Uuid& id, PasteboardAccess& board, Subscriber subscriber);
  void watch(const std::string& name, Entry& entry);
  void remove(const std::string& name, const Uuid& id);
  void schedule(const std::string& name);
  void tick(const std::string& name);
  void queueRead(const std::string& name);
  void read(const std::string& name);
  bool deliver(Entry& entry);

  std::map<std::string, Entry> boards_;
};

}  // namespace quandrel
