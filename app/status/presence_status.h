#pragma once

namespace quandrel {

// The keep-awake and closed-lid texts.

enum class PresenceAlert {
  keepAwakeNotSaved,
  keepAwakeNotChanged,
};

}  // namespace quandrel
