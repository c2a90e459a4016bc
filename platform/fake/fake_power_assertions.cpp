#include "platform/fake/fake_power_assertions.h"

namespace quandrel::platform {

PowerAssertions::Held FakePowerAssertions::acquire(const std::string& reason) {
  std::lock_guard lock(mutex_);
  ++acquires_;
  reason_ = reason;
  held_ = {.systemIdle = held_.systemIdle || offered_.systemIdle, .displayIdle = held_.displayIdle || offered_.displayIdle};
  return held_;
}

void FakePowerAssertions::release() {
  std::lock_guard lock(mutex_);
  ++releases_;
  held_ = {};
}

bool FakePowerAssertions::pulse() {
  std::lock_guard lock(mutex_);
  ++pulses_;
  return pulseSucceeds_;
}

PowerAssertions::Held FakePowerAssertions::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void FakePowerAssertions::setOffered(Held offered) {
  std::lock_guard lock(mutex_);
  offered_ = offered;
}

void FakePowerAssertions::lose(Held lost) {
  std::lock_guard lock(mutex_);
  held_ = {.systemIdle = held_.systemIdle && !lost.systemIdle, .displayIdle = held_.displayIdle && !lost.displayIdle};
}

void FakePowerAssertions::setPulseSucceeds(bool succeeds) {
  std::lock_guard lock(mutex_);
  pulseSucceeds_ = succeeds;
}

int FakePowerAssertions::acquireCount() const {
  std::lock_guard lock(mutex_);
  return acquires_;
}

int FakePowerAssertions::releaseCount() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

int FakePowerAssertions::pulseCount() const {
  std::lock_guard lock(mutex_);
  return pulses_;
}

std::string FakePowerAssertions::reason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

}  // namespace quandrel::platform
