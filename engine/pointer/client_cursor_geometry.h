#pragma once

#include "core/size.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/remote_screen_scaling.h"

namespace quandrel {

// Where a peer's screen appears inside a local rectangle when it is shown
// fitted there: the geometry shared by the mirrored cursor of pointer
// crossing and the remote screen view.
struct ClientCursorGeometry {
  // The rectangle, centred in `source`, that shows a display of `remoteSize`
  // at the scale k = min(source width / remote width, source height / remote
  // height), with k at most 1 for `original`. The zero rectangle when either
  // size is not finite and positive.
  static DisplayPacket fittedRect(Size remoteSize, const DisplayPacket& source, RemoteScreenScaling scaling);
};

}  // namespace quandrel
