#include "platform/pasteboard_watchers.h"

#include <utility>

namespace quandrel::platform {

// Ends its watch: the gate closes first, so nothing posted runs afterwards
// on the watch's executor, then the entry goes.
class PasteboardWatchers::WatchHandle final : public Pasteboard::Watch {
public:
  WatchHandle(std::weak_ptr<Table> table, std::uint64_t id, CallbackGate gate)
      : table_(std::move(table)), id_(id), gate_(std::move(gate)) {}
  ~WatchHandle() override {
    gate_.close();
    if (auto table = table_.lock()) {
      std::lock_guard lock(table->mutex);
      table->entries.erase(id_);
    }
  }
  WatchHandle(const WatchHandle&) = delete;
  WatchHandle& operator=(const WatchHandle&) = delete;

private:
  std::weak_ptr<Table> table_;
  const std::uint64_t id_;
  CallbackGate gate_;
};

std::unique_ptr<Pasteboard::Watch> PasteboardWatchers::add(Executor& queue, std::function<void()> changed) {
  CallbackGate gate(queue);
  std::lock_guard lock(table_->mutex);
  const std::uint64_t id = ++table_->next;
  table_->entries.emplace(id, Entry{gate, std::move(changed)});
  return std::make_unique<WatchHandle>(table_, id, gate);
}

void PasteboardWatchers::notify() const {
  std::lock_guard lock(table_->mutex);
  for (const auto& [id, entry] : table_->entries) {
    if (entry.changed) entry.gate.post(entry.changed);
  }
}

std::size_t PasteboardWatchers::count() const {
  std::lock_guard lock(table_->mutex);
  return table_->entries.size();
}

}  // namespace quandrel::platform
