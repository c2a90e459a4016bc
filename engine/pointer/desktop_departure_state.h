#pragma once

#include <functional>
#include <optional>

#include "core/desktop_departure_policy.h"
#include "runtime/uuid.h"

namespace quandrel {

// What a departure has applied on this (controlled) machine: for which peer,
// and whether the cursor is hidden for it. Keeps hides and shows paired: at
// most one hide outstanding, shown exactly once by a restore or by
// destruction. Keyboard focus, once cleared, is never given back.
//
// Threads: one thread (the main thread); no lock.
class DesktopDepartureState {
public:
  struct Operations {
    // Hides this machine's cursor; true on success.
    std::function<bool()> hide;
    // Undoes one successful `hide`.
    std::function<void()> show;
    // Takes the keyboard focus away from the focused window.
    std::function<void()> clearFocus;
  };

  explicit DesktopDepartureState(Operations operations) : operations_(std::move(operations)) {}
  ~DesktopDepartureState();
  DesktopDepartureState(const DesktopDepartureState&) = delete;
  DesktopDepartureState& operator=(const DesktopDepartureState&) = delete;

  // Undoes any earlier departure, records `peer`, then clears the focus when
  // the policy asks (first) and hides the cursor when it asks.
  void leave(const Uuid& peer, const DesktopDeparturePolicy& policy);
  // Undoes the departure in force when `peer` is absent or is the one in
  // force; otherwise nothing.
  void restore(const std::optional<Uuid>& peer);
  // Records `peer` as in force without applying anything.
  void record(const Uuid& peer) { peer_ = peer; }
  void clearFocus();

  const std::optional<Uuid>& peer() const { return peer_; }
  bool hidden() const { return hidden_; }

private:
  Operations operations_;
  std::optional<Uuid> peer_;
  bool hidden_ = false;
};

}  // namespace quandrel
