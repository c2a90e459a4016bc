#pragma once

// Helpers shared by the core library's tests.

#include <limits>
#include <optional>
#include <utility>

#include "runtime/error.h"
#include "runtime/uuid.h"

namespace quandrel {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The session of the remote-view frames under test.
inline const Uuid kSession = *Uuid::fromString("0F6F1A2B-3C4D-4E5F-8071-92A3B4C5D6E7");

// The code of the Error<E> a call throws, or nothing when it returns normally
// (an exception of any other type passes through).
template <typename E, typename F>
std::optional<E> errorOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const Error<E>& e) {
    return e.code();
  }
  return std::nullopt;
}

}  // namespace quandrel
