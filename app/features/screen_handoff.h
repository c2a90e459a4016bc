#pragma once

#include <functional>
#include <optional>

#include "core/point.h"
#include "engine/wire/records/display_packet.h"
#include "runtime/uuid.h"

namespace quandrel {

// What the pointer crossing and the timed hand-off tell the remote screen:
// where control went, so that the controlled peer's screen is shown, kept or
// hidden. Implemented by the screen view feature; main queue only.
class ScreenHandoff {
public:
  virtual ~ScreenHandoff() = default;
  // Control entered `peer` through the crossing (the controlled peer was
  // announced before): its screen is shown when its mode wants it.
  virtual void controlEntered(const Uuid& peer) = 0;
  // Control came back from `peer`.
  virtual void controlReturned(const Uuid& peer) = 0;
  // The crossing dropped `peer`'s route; `running`: sharing runs and the
  // peer is connected; `controlled`: control was in the peer.
  virtual void routeLost(const Uuid& peer, bool running, bool controlled) = 0;
  // The timed hand-off entered `peer`, and came back from it (none: from no
  // recorded peer).
  virtual void timedHandoffEntered(const Uuid& peer) = 0;
  virtual void timedHandoffReturned(const std::optional<Uuid>& peer) = 0;
  // The local display (global coordinates) the presentation covers.
  virtual void presentOn(const DisplayPacket& display) = 0;
  // A desktop shortcut of `peer` was pressed.
  virtual void desktopShortcutPressed(const Uuid& peer) = 0;
};

// What the remote screen asks of the pointer crossing. Implemented by the
// pointer feature; main queue only.
class PointerCrossing {
public:
  virtual ~PointerCrossing() = default;
  // Whether this desktop can carry its pointer to peers at all.
  virtual bool available() const = 0;
  // Carries the pointer into `peer`'s desktop from `point`; `started` hears
  // whether it went.
  virtual void enterDesktop(const Uuid& peer, Point point, std::function<void(bool started)> started) = 0;
  // Brings the pointer back, to `point` when one is given.
  virtual void returnToLocal(const std::optional<Point>& point) = 0;
  // The system cursor is shown (or no longer) over the presentation of the
  // controlled `peer`.
  virtual void presentSystemCursor(const Uuid& peer, bool shown) = 0;
  // The display of `peer`'s granted route, if any.
  virtual std::optional<DisplayPacket> routeDisplay(const Uuid& peer) const = 0;
};

}  // namespace quandrel
