#pragma once

namespace quandrel {

// The timed hand-offs' texts.

enum class HandoffAlert {
  keyboardCaptureFailed,
  receivingDisabled,
  pointerNotGranted,
  releaseHeldInput,
};

}  // namespace quandrel
