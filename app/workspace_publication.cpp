#include "app/workspace_publication.h"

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
  change([&](WorkspaceState& s) { s.error = std::move(alert); });
}

std::unique_ptr<WorkspacePublication::Observation> WorkspacePublication::observe(std::function<void()> willChange) {
  auto entry = std::make_shared<Entry>(Entry{std::move(willChange)});
  entries_.push_back(entry);
  return std::make_unique<Observation>([entry] { entry->active = false; });
}

}  // namespace quandrel
