#pragma once

// Values shared by the diagnostics library's tests.

#include "runtime/uuid.h"

namespace quandrel {

// The peer the recorded diagnostics are about.
inline const Uuid kPeer = *Uuid::fromString("11111111-2222-3333-4444-555555555555");
// A file transfer named in diagnostic events.
inline const Uuid kTransfer = *Uuid::fromString("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

}  // namespace quandrel
