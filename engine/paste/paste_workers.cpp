#include "engine/paste/paste_workers.h"

#include <utility>

namespace quandrel {

PasteWorkers::~PasteWorkers() {
  close();
  join();
}

void PasteWorkers::spawn(std::function<void()> work) {
  std::list<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    reapLocked(finished);
    auto& worker = threads_.emplace_back();
    worker.thread = std::thread([this, &worker, work = std::move(work)] {
      work();
      std::lock_guard done(mutex_);
      worker.done = true;
    });
  }
  for (auto& worker : finished) worker.thread.join();
}

void PasteWorkers::reapLocked(std::list<Worker>& finished) {
  for (auto it = threads_.begin(); it != threads_.end();) {
    auto next = std::next(it);
    if (it->done) finished.splice(finished.end(), threads_, it);
    it = next;
  }
}

void PasteWorkers::update(const std::function<void()>& change) {
  {
    std::lock_guard lock(mutex_);
    change();
  }
  changed_.notify_all();
}

void PasteWorkers::updateWaking(const std::function<bool()>& change) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    wake = change();
  }
  if (wake) changed_.notify_all();
}

bool PasteWorkers::waitUntil(const std::function<bool()>& ready) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || ready(); });
  return ready();
}

bool PasteWorkers::deliver(EntryReply& reply, PasteEntryDecision decision, bool authorized) {
  bool noted = false;
  update([&] {
    noted = reply.value == PasteEntryDecision::wait || decision == PasteEntryDecision::wait;
    reply.value = decision;
    reply.authorized = authorized;
  });
  return noted;
}

PasteDecisionWindow::Taken PasteWorkers::deliver(AheadDecisions& decisions, const Uuid& entry,
                                                 PasteEntryDecision decision) {
  auto taken = PasteDecisionWindow::Taken::ignored;
  update([&] { taken = decisions.window.decide(entry, decision); });
  return taken;
}

void PasteWorkers::withdraw(AheadDecisions& decisions) {
  update([&] { decisions.withdrawn = true; });
}

void PasteWorkers::close() {
  update([this] { closed_ = true; });
}

bool PasteWorkers::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void PasteWorkers::join() {
  std::list<Worker> all;
  {
    std::lock_guard lock(mutex_);
    all.splice(all.end(), threads_);
  }
  for (auto& worker : all) {
    if (!worker.thread.joinable()) continue;
    // A worker that let go of the last reference cannot join itself.
    if (worker.thread.get_id() == std::this_thread::get_id()) {
      worker.thread.detach();
    } else {
      worker.thread.join();
    }
  }
}

}  // namespace quandrel
