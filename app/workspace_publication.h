#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/workspace_state.h"

namespace quandrel {

// The state the workspace publishes (WorkspaceState) and its observers. The
// views render from the state; every writer (the model's kernel and its
// features) changes it through `change`, so observers hear of each change
// before it is made. Values a feature keeps outside the state but shows to
// the views (the preferences, a feature's own records) are announced the
// same way before they change.
//
// Threads: main queue only.
class WorkspacePublication {
public:
  WorkspacePublication();
  ~WorkspacePublication();
  WorkspacePublication(const WorkspacePublication&) = delete;
  WorkspacePublication& operator=(const WorkspacePublication&) = delete;

  const WorkspaceState& state() const { return state_; }

  // Tells the observers, then applies `mutation` to the state.
  template <typename Mutation>
  void change(Mutation&& mutation) {
    announce();
    mutation(state_);
  }
  // Tells the observers that something they read is about to change.
  void announce();
  // Sets the one error the workspace window shows.
  void showError(WorkspaceAlert alert);
  // Shows `notice` once: at once when no alert is up, else after the alerts
  // in front of it were dismissed. A notice already shown or waiting is not
  // repeated.
  void showNotice(WorkspaceAlert notice);
  // The alert was dismissed: the next waiting notice, if any, takes its place.
  void dismissError();

  // Calls `willChange` before every change, on the main queue, until the
  // returned observation is destroyed.
  class Observation {
  public:
    explicit Observation(std::function<void()> end) : end_(std::move(end)) {}
    ~Observation() { end_(); }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

  private:
    std::function<void()> end_;
  };
  [[nodiscard]] std::unique_ptr<Observation> observe(std::function<void()> willChange);

  // The state, to change without an announcement: during construction,
  // before anyone observes it, or right after the writer announced the
  // change itself.
  WorkspaceState& quietState() { return state_; }

private:
  struct Entry {
    std::function<void()> willChange;
    bool active = true;
  };

  WorkspaceState state_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::vector<WorkspaceAlert> noticesShown_;
  std::deque<WorkspaceAlert> noticesWaiting_;
  // The alert shown is a notice.
  bool noticeInFront_ = false;
};

}  // namespace quandrel
