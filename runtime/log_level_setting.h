#pragma once

#include "runtime/logger.h"

namespace quandrel {

// Whether a line of `level` goes to stderr (where the journal cannot be
// reached), given the value of QUANDREL_LOG_LEVEL (nullptr: unset): lines of
// that level and above; by default, and for an unknown value, info and above,
// so debug lines stay off the terminal unless asked for
// (QUANDREL_LOG_LEVEL=debug). The journal takes every level; its readers
// filter by priority.
bool showsOnStderr(LogLevel level, const char* setting);

}  // namespace quandrel
