#pragma once

namespace quandrel {

// What a controlled machine does while a workspace controller's pointer is
// on another machine: hide its own cursor, and clear keyboard focus.
// `legacy`, the policy of a controller that states none, does neither.
struct DesktopDeparturePolicy {
  bool hideCursor = false;
  bool clearFocus = false;

  static constexpr DesktopDeparturePolicy legacy() { return {}; }

  friend bool operator==(const DesktopDeparturePolicy&, const DesktopDeparturePolicy&) = default;
};

}  // namespace quandrel
