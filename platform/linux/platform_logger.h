#pragma once

#include "runtime/logger.h"

namespace quandrel::platform {

// The log of the platform's own choices and posix services ("platform").
inline const Logger& platformLogger() {
  static const Logger instance("platform");
  return instance;
}

}  // namespace quandrel::platform
