#pragma once

#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/remote_screen_scaling.h"
#include "runtime/uuid.h"

namespace quandrel {

// One paired machine the local pointer can reach: its input route (a new
// lease is a new route), its cell around this machine, its display in its own
// global points, how its screen is scaled when shown here, and whether
// crossing the shared edge reaches it (when false only a commanded entry
// does). The workspace model builds the list; the pointer controller and its
// capture consume it. A plain value; receivers check `display.isValid()`.
struct WorkspacePointerTarget {
  Uuid peer;
  Uuid lease;
  DevicePlacement placement = DevicePlacement::right;
  DisplayPacket display;
  RemoteScreenScaling screenScaling = RemoteScreenScaling::fit;
  bool edgeHandoffEnabled = true;

  friend bool operator==(const WorkspacePointerTarget&, const WorkspacePointerTarget&) = default;
};

}  // namespace quandrel
