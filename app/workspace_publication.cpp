#include "app/workspace_publication.h"

#include <algorithm>

namespace quandrel {

WorkspacePublication::WorkspacePublication() = default;
WorkspacePublication::~WorkspacePublication() = default;

void WorkspacePublication::announce() {
  // Observers may come and go while they are told.
  auto entries = entries_;
  for (const auto& entry : entries) {
    if (entry->active) entry->willChange();
  }
  std::erase_if(entries_, [](const auto& entry) { return !entry->active; });
}

void WorkspacePublication::showError(WorkspaceAlert alert) {
  // A notice in front is said again after the error.
  if (noticeInFront_ && state_.error) noticesWaiting_.push_front(std::move(*state_.error));
  noticeInFront_ = false;
  change([&](WorkspaceState& s) { s.error = std::move(alert); });
}

void WorkspacePublication::showNotice(WorkspaceAlert notice) {
  if (std::find(noticesShown_.begin(), noticesShown_.end(), notice) != noticesShown_.end()) return;
  noticesShown_.push_back(notice);
  if (state_.error) return noticesWaiting_.push_back(std::move(notice));
  change([&](WorkspaceState& s) { s.error = std::move(notice); });
  noticeInFront_ = true;
}

void WorkspacePublication::dismissError() {
  if (!state_.error && noticesWaiting_.empty()) return;
  std::optional<WorkspaceAlert> next;
  if (!noticesWaiting_.empty()) {
    next = std::move(noticesWaiting_.front());
    noticesWaiting_.pop_front();
  }
  noticeInFront_ = next.has_value();
  change([&](WorkspaceState& s) { s.error = std::move(next); });
}

std::unique_ptr<WorkspacePublication::Observation> WorkspacePublication::observe(std::function<void()> willChange) {
  auto entry = std::make_shared<Entry>(Entry{std::move(willChange)});
  entries_.push_back(entry);
  return std::make_unique<Observation>([entry] { entry->active = false; });
}

}  // namespace quandrel
