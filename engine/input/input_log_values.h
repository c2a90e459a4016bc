#pragma once

// Values the input engines put into their log lines.

#include "runtime/logger.h"

namespace quandrel::input_log {

// A yes/no field, written "true" or "false" in the clear.
inline LogValue flag(bool value) { return pub(value ? "true" : "false"); }

}  // namespace quandrel::input_log
