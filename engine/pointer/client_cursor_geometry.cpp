#include "engine/pointer/client_cursor_geometry.h"

#include <algorithm>

namespace quandrel {

DisplayPacket ClientCursorGeometry::fittedRect(Size remoteSize, const DisplayPacket& source,
                                               RemoteScreenScaling scaling) {
  if (!remoteSize.isValid() || !Size{source.width, source.height}.isValid()) return {};
  double scale = std::min(source.width / remoteSize.width, source.height / remoteSize.height);
  if (scaling == RemoteScreenScaling::original) scale = std::min(scale, 1.0);
  const double width = remoteSize.width * scale;
  const double height = remoteSize.height * scale;
  return DisplayPacket{source.x + (source.width - width) / 2, source.y + (source.height - height) / 2, width, height};
}

}  // namespace quandrel
