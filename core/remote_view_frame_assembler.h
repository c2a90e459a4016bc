#pragma once

#include <cstdint>
#include <optional>

#include "core/remote_view_frame.h"
#include "runtime/bytes.h"

namespace quandrel {

// Rebuilds one remote view frame at a time from chunks sent in order, for
// one incoming view session; the session's frames must carry strictly
// increasing sequence numbers. Idle → open (`begin`) → idle (`commit` or
// `cancel`); a `begin` while open replaces the open frame.
//
// Every refused operation throws Error<RemoteViewError> and leaves the
// assembler unchanged; the owner ends the view session on any of them.
class RemoteViewFrameAssembler {
public:
  struct Completed {
    RemoteViewFrame frame;
    Bytes bytes;
  };

  // Opens `frame`, dropping a frame that was open. Throws `invalidSequence`
  // unless the header belongs to `session` and its sequence is above the last
  // committed one, and `invalidFrame` when the header fails
  // `RemoteViewFrame::validate` (it comes from the peer as it stands).
  void begin(const RemoteViewFrame& frame, const Uuid& session);

  // Adds the chunk that starts at `offset`. Throws `invalidSequence` unless a
  // frame is open, `offset` equals the bytes received so far, and the chunk
  // does not take the frame past its byte count. An empty chunk is accepted.
  void append(ByteSpan data, std::int64_t offset);

  // Hands over the open frame once all its bytes arrived and makes its
  // sequence the last committed one. Throws `invalidSequence` unless the open
  // frame has this id and session and is complete.
  Completed commit(const Uuid& id, const Uuid& session);

  // Drops the open frame, if any. The last committed sequence stays.
  void cancel();

  // The frame being assembled.
  const std::optional<RemoteViewFrame>& frame() const { return frame_; }
  std::uint64_t lastSequence() const { return lastSequence_; }

private:
  std::optional<RemoteViewFrame> frame_;
  Bytes bytes_;  // empty while no frame is open
  std::uint64_t lastSequence_ = 0;
};

}  // namespace quandrel
