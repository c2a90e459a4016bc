#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/remote_view_codec.h"
#include "core/remote_view_quality.h"
#include "engine/video/remote_frame_source.h"
#include "runtime/uuid.h"

namespace quandrel {

// The capture source of one outgoing session: made by the coordinator's
// factory, started once, stopped once by whichever ending comes first.
using RemoteViewSource = std::shared_ptr<RemoteFrameSource>;

// What the viewer asked of the source of one outgoing session; the factory
// applies it before the source starts.
struct RemoteViewSourceRequest {
  Uuid session;
  Uuid peer;
  // Codecs the viewer decodes, in its order of preference.
  std::vector<RemoteViewCodec> allowedCodecs;
  bool lowLatency = false;
  // As the viewer asked, unchecked; the source applies its own bounds.
  std::optional<std::int64_t> framesPerSecond;
  // False when the viewer draws the cursor itself.
  bool includesCursor = true;
  // The viewer takes partial frames: a small change may travel as a picture
  // of the changed part only.
  bool partialFrames = false;

  friend bool operator==(const RemoteViewSourceRequest&, const RemoteViewSourceRequest&) = default;
};

}  // namespace quandrel
