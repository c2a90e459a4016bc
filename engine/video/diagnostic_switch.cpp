#include "engine/video/diagnostic_switch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

extern "C" {

QuandrelDiagnosticFlag* QuandrelDiagnosticFlagCreate(void) {
  void* memory = std::malloc(sizeof(QuandrelDiagnosticFlag));
  if (memory == nullptr) return nullptr;
  return new (memory) QuandrelDiagnosticFlag{false};
}

void QuandrelDiagnosticFlagDestroy(QuandrelDiagnosticFlag* flag) {
  if (flag == nullptr) return;
  flag->~QuandrelDiagnosticFlag();
  std::free(flag);
}

}  // extern "C"

namespace quandrel {

DiagnosticSwitch::DiagnosticSwitch() : flag_(QuandrelDiagnosticFlagCreate()) {
  if (flag_ == nullptr) throw std::bad_alloc();
}

DiagnosticSwitch::~DiagnosticSwitch() { QuandrelDiagnosticFlagDestroy(flag_); }

double clampDiagnosticDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return std::min(seconds, kMaximumDiagnosticSeconds);
}

}  // namespace quandrel
