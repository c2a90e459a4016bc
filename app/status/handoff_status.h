#pragma once

namespace quandrel {

// The timed hand-offs' texts.

enum class HandoffAlert {
  keyboardCaptureFailed,
  receivingDisabled,
  pointerNotGranted,
  releaseHeldInput,
};

// The timed hand-offs' pointer status lines.
enum class HandoffStatus {
  // A grant came without a usable display.
  invalidGeometry,
  // The pointer is on the peer.
  timedHandoffActive,
  // A hand-off that had the pointer stopped.
  stoppedSafely,
  probeSent,
  probeNotSent,
  pointerCaptureFailed,
  // The hand-off was granted; value: the edge ("left", "right", ...).
  edgeReady,
  // The hand-off is asked for; value: the edge.
  preparingEdge,
  // The peer did not grant the hand-off in time.
  waitingForPeer,
};

}  // namespace quandrel
