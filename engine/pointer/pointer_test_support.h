#pragma once

// Test helpers the pointer tests share: two peers and a played pointer move.

#include <cstdint>

#include "platform/native_event.h"
#include "runtime/uuid.h"

namespace quandrel::testing {

inline const Uuid kPeerA = *Uuid::fromString("00000000-0000-0000-0000-00000000000A");
inline const Uuid kPeerB = *Uuid::fromString("00000000-0000-0000-0000-00000000000B");

// A pointer event of `type` at (x, y) that moved by (dx, dy).
inline platform::NativeEvent mouseMove(double x, double y, std::int64_t dx, std::int64_t dy,
                                       std::uint32_t type = platform::NativeEvent::kMouseMoved) {
  platform::NativeEvent event(type);
  event.location = {x, y};
  event.setIntegerValue(platform::NativeEventField::mouseDeltaX, dx);
  event.setIntegerValue(platform::NativeEventField::mouseDeltaY, dy);
  return event;
}

}  // namespace quandrel::testing
