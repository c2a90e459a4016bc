#pragma once

namespace quandrel {

// Seconds on the monotonic uptime clock (std::chrono::steady_clock). Only
// differences between two readings mean anything; like the system's uptime it
// does not jump with wall-clock changes. The wall clock is `Date::now()`.
double uptimeNow();

}  // namespace quandrel
