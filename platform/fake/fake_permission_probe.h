#pragma once

#include <atomic>

#include "platform/permission_probe.h"

namespace quandrel::platform {

// A PermissionProbe whose answers a test sets; every grant is given at first.
class FakePermissionProbe final : public PermissionProbe {
public:
  bool mayPostEvents() override { return mayPost_.load(); }
  bool mayListenToEvents() override { return mayListen_.load(); }
  bool isTrusted() override { return trusted_.load(); }

  void setMayPostEvents(bool value) { mayPost_.store(value); }
  void setMayListenToEvents(bool value) { mayListen_.store(value); }
  void setTrusted(bool value) { trusted_.store(value); }
  // Gives or withdraws every grant at once.
  void setAll(bool value) {
    setMayPostEvents(value);
    setMayListenToEvents(value);
    setTrusted(value);
  }

private:
  std::atomic<bool> mayPost_{true};
  std::atomic<bool> mayListen_{true};
  std::atomic<bool> trusted_{true};
};

}  // namespace quandrel::platform
