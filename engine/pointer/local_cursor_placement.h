#pragma once

#include <memory>

#include "platform/cursor_presentation.h"

namespace quandrel {

// Moves this machine's cursor on the program's own behalf so that
// applications see an ordinary mouse move at the new point, while the input
// taps of captures never take the move for the user's motion.
//
// Threads: as the presentation (any thread, one user at a time).
class LocalCursorPlacement {
public:
  // Without a presentation nothing can be placed.
  explicit LocalCursorPlacement(std::shared_ptr<platform::CursorPresentation> presentation)
      : presentation_(std::move(presentation)) {}

  // False for a point with a coordinate that is not finite (nothing is
  // posted), without a presentation, or when the move was not made.
  bool place(platform::NativePoint point);

private:
  const std::shared_ptr<platform::CursorPresentation> presentation_;
};

}  // namespace quandrel
