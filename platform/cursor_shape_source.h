#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/bytes.h"

namespace quandrel::platform {

// The pointer picture the desktop shows now, read for showing it on another
// machine.
//
// Threads: any thread, one round trip to the display server per call. No
// callbacks. Samples may outlive the service.
class CursorShapeSource {
public:
  // One reading of the pointer picture.
  struct Sample {
    // The picture's name in the desktop's cursor theme ("left_ptr",
    // "pointer", "xterm", ...); empty when the picture has none.
    std::string name;
    // Size and hot spot in pixels; the hot spot from the top-left corner.
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t hotX = 0;
    std::int64_t hotY = 0;
    // The picture as a PNG with straight alpha: nothing when it cannot be
    // encoded or would be longer than `maximumBytes`. Holds its own copy of
    // the pixels; callable on any thread, any number of times. Reading the
    // name and size first lets a caller skip the encoding.
    std::function<std::optional<Bytes>(std::size_t maximumBytes)> png;
  };

  virtual ~CursorShapeSource() = default;

  // The picture shown now; nothing when the system cannot tell.
  virtual std::optional<Sample> current() = 0;
};

}  // namespace quandrel::platform
