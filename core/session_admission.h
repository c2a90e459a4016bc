#pragma once

#include <optional>

#include "runtime/uuid.h"

namespace quandrel {

// Whether a message belongs to the expected connection epoch and, in the
// second form, the expected session. An absent value never matches.
struct SessionAdmission {
  SessionAdmission() = delete;

  // True exactly when `allowed` and both epochs are present and equal.
  static bool current(const std::optional<Uuid>& epoch, const std::optional<Uuid>& expected, bool allowed) {
    return allowed && epoch && expected && *epoch == *expected;
  }

  // As above, and in addition both sessions are present and equal.
  static bool current(const std::optional<Uuid>& epoch, const std::optional<Uuid>& expected,
                      const std::optional<Uuid>& session, const std::optional<Uuid>& expectedSession, bool allowed) {
    return current(epoch, expected, allowed) && session && expectedSession && *session == *expectedSession;
  }
};

}  // namespace quandrel
