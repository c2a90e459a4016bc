#include "engine/clipboard/pasteboard_observation.h"

#include <utility>
#include <vector>

namespace quandrel {

void PasteboardObservation::invalidate() {
  std::call_once(ended_, [this] {
    gate_.close();
    if (auto observer = observer_.lock()) {
      observer->async([name = name_, id = id_](PasteboardObserver& self) { self.remove(name, id); });
    }
  });
}

void PasteboardObservation::refresh() {
  if (!gate_.isOpen()) return;
  if (auto observer = observer_.lock()) {
    observer->async([name = name_](PasteboardObserver& self) { self.queueRead(name); });
  }
}

std::shared_ptr<PasteboardObserver> PasteboardObserver::make(const EngineQueueFactory& makeQueue,
                                                             MainQueue& mainQueue) {
  return adopt(std::shared_ptr<PasteboardObserver>(
      new PasteboardObserver(makeQueue(std::string(kQueueLabel), QueuePriority::utility), mainQueue)));
}

std::unique_ptr<PasteboardObservation> PasteboardObserver::observe(PasteboardAccess& board, Executor& queue,
                                                                   std::function<void(std::int64_t)> changed) {
  const Uuid id = Uuid::random();
  platform::CallbackGate gate(queue);
  std::unique_ptr<PasteboardObservation> observation(
      new PasteboardObservation(weak_from_this(), board.name(), id, gate));
  async([name = board.name(), id, board = &board, subscriber = Subscriber{gate, std::move(changed)}](
            PasteboardObserver& self) mutable { self.add(name, id, *board, std::move(subscriber)); });
  return observation;
}

void PasteboardObserver::readTimerCount(std::function<void(std::size_t)> reply) {
  async([reply = std::move(reply)](PasteboardObserver& self) {
    std::size_t timers = 0;
    for (const auto& [name, entry] : self.boards_) timers += entry.timer ? 1 : 0;
    reply(timers);
  });
}

// The watches go here, on the queue their reports arrive on: none runs
// afterwards.
void PasteboardObserver::releaseOnQueue() {
  for (auto& [name, entry] : boards_) {
    if (entry.timer) entry.timer->cancel();
  }
  boards_.clear();
}

void PasteboardObserver::add(const std::string& name, const Uuid& id, PasteboardAccess& board,
                             Subscriber subscriber) {
  // A subscription ended before it got here ends here.
  if (!subscriber.gate.isOpen()) return;
  auto [entry, made] = boards_.try_emplace(name);
  entry->second.subscribers.insert_or_assign(id, std::move(subscriber));
  if (made) {
    entry->second.board = &board;
    watch(name, entry->second);
  }
  // The new subscriber hears the count within one interval, as by polling
  // (a read already timed comes as soon).
  if (entry->second.watch && !entry->second.timer) {
    entry->second.timer = after(kInterval, [name](PasteboardObserver& self) { self.read(name); });
  }
}

// The pasteboard's change watch where it has one, else the poll.
void PasteboardObserver::watch(const std::string& name, Entry& entry) {
  auto watch = entry.board->watchChanges(queue(), [weak = weak_from_this(), name] {
    if (auto self = live(weak)) self->queueRead(name);
  });
  if (watch) {
    entry.watch = std::move(*watch);
  } else {
    schedule(name);
  }
}

void PasteboardObserver::remove(const std::string& name, const Uuid& id) {
  auto entry = boards_.find(name);
  if (entry == boards_.end()) return;
  entry->second.subscribers.erase(id);
  if (!entry->second.subscribers.empty()) return;
  if (entry->second.timer) entry->second.timer->cancel();
  boards_.erase(entry);
}

void PasteboardObserver::schedule(const std::string& name) {
  boards_.at(name).timer = after(kInterval, [name](PasteboardObserver& self) { self.tick(name); });
}

// Polling: every tick schedules the next.
void PasteboardObserver::tick(const std::string& name) {
  auto entry = boards_.find(name);
  if (entry == boards_.end()) return;
  schedule(name);
  deliver(entry->second);
}

// With a watch: one read for the reports queued so far. Without, the poll
// reads soon anyway.
void PasteboardObserver::queueRead(const std::string& name) {
  auto entry = boards_.find(name);
  if (entry == boards_.end() || !entry->second.watch || entry->second.readQueued) return;
  entry->second.readQueued = true;
  async([name](PasteboardObserver& self) { self.read(name); });
}

void PasteboardObserver::read(const std::string& name) {
  auto entry = boards_.find(name);
  if (entry == boards_.end()) return;
  entry->second.readQueued = false;
  if (entry->second.timer) entry->second.timer->cancel();
  entry->second.timer.reset();
  if (deliver(entry->second)) return;
  entry->second.timer = after(kInterval, [name](PasteboardObserver& self) { self.read(name); });
}

// Hands every subscriber the current count; false when the lock was busy.
bool PasteboardObserver::deliver(Entry& entry) {
  std::int64_t change = 0;
  {
    auto locked = entry.board->tryLock();
    if (!locked) return false;
    change = (*locked)->changeCount();
  }
  // Subscribers that end on their own executor before their call runs are
  // not called: the gate of each is checked as the call runs.
  std::vector<Subscriber> subscribers;
  for (const auto& [id, subscriber] : entry.subscribers) subscribers.push_back(subscriber);
  for (const auto& subscriber : subscribers) {
    subscriber.gate.post([changed = subscriber.changed, change] { changed(change); });
  }
  return true;
}

}  // namespace quandrel
