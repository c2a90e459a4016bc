#include "platform/combined_power_assertions.h"

namespace quandrel::platform {

namespace {

PowerAssertions::Held either(PowerAssertions::Held a, PowerAssertions::Held b) {
  return {.systemIdle = a.systemIdle || b.systemIdle, .displayIdle = a.displayIdle || b.displayIdle};
}

}  // namespace

PowerAssertions::Held CombinedPowerAssertions::acquire(const std::string& reason) {
  Held all;
  for (auto& piece : pieces_) all = either(all, piece->acquire(reason));
  return all;
}

void CombinedPowerAssertions::release() {
  for (auto& piece : pieces_) piece->release();
}

bool CombinedPowerAssertions::pulse() {
  bool declared = false;
  // Every piece pulses, also after one succeeded.
  for (auto& piece : pieces_) declared = piece->pulse() || declared;
  return declared;
}

PowerAssertions::Held CombinedPowerAssertions::held() const {
  Held all;
  for (const auto& piece : pieces_) all = either(all, piece->held());
  return all;
}

}  // namespace quandrel::platform
