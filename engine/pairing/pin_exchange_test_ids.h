#pragma once

// The session and the two devices of the PIN key exchanges in tests.

#include "runtime/uuid.h"

namespace quandrel::testing {

inline const Uuid kSession = *Uuid::fromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
inline const Uuid kClient = *Uuid::fromString("11111111-2222-3333-4444-555555555555");
inline const Uuid kServer = *Uuid::fromString("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

}  // namespace quandrel::testing
