#pragma once

#include <atomic>

// The one-byte flag behind every video diagnostic's fast exit. It is a hint
// only: load and store are single relaxed accesses with no lock and no
// barrier, and every decision that matters is taken again under the owner's
// lock against its deadline.
extern "C" {

struct QuandrelDiagnosticFlag {
  std::atomic<bool> value;
};

// A new flag, cleared; null when memory runs out.
QuandrelDiagnosticFlag* QuandrelDiagnosticFlagCreate(void);
// Frees a flag made by QuandrelDiagnosticFlagCreate (null is ignored).
void QuandrelDiagnosticFlagDestroy(QuandrelDiagnosticFlag* flag);

inline bool QuandrelDiagnosticFlagLoad(const QuandrelDiagnosticFlag* flag) {
  return flag->value.load(std::memory_order_relaxed);
}
inline void QuandrelDiagnosticFlagStore(QuandrelDiagnosticFlag* flag, bool on) {
  flag->value.store(on, std::memory_order_relaxed);
}

}  // extern "C"

namespace quandrel {

// Owns one flag for its whole life. Each diagnostic owns its own switch;
// none is shared. Creation throws std::bad_alloc when the flag cannot be made.
class DiagnosticSwitch {
public:
  DiagnosticSwitch();
  ~DiagnosticSwitch();
  DiagnosticSwitch(const DiagnosticSwitch&) = delete;
  DiagnosticSwitch& operator=(const DiagnosticSwitch&) = delete;

  QuandrelDiagnosticFlag* flag() const { return flag_; }
  bool load() const { return QuandrelDiagnosticFlagLoad(flag_); }
  void store(bool on) { QuandrelDiagnosticFlagStore(flag_, on); }

private:
  QuandrelDiagnosticFlag* flag_;
};

// How long a diagnostic may stay on, in seconds: 0 (off) for a value that is
// not finite, zero or negative; at most 600.
double clampDiagnosticDuration(double seconds);

inline constexpr double kMaximumDiagnosticSeconds = 600;

}  // namespace quandrel
