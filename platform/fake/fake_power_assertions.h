#pragma once

#include <mutex>
#include <string>

#include "platform/power_assertions.h"

namespace quandrel::platform {

// PowerAssertions whose system a test plays: it offers the pieces the test
// lets it hold, pulses as told, and counts every call. Any thread.
class FakePowerAssertions final : public PowerAssertions {
public:
  Held acquire(const std::string& reason) override;
  void release() override;
  bool pulse() override;
  Held held() const override;

  // Knobs: the pieces an acquisition can take (none at first, as on a
  // machine that offers none, so keep-awake stays inactive until a test lets
  // it hold something), and whether a pulse succeeds (at first it does).
  void setOffered(Held offered);
  void setPulseSucceeds(bool succeeds);
  // The system lets go of the `lost` pieces (a service that restarted).
  void lose(Held lost);

  int acquireCount() const;
  int releaseCount() const;
  int pulseCount() const;
  // The reason of the last acquisition.
  std::string reason() const;

private:
  mutable std::mutex mutex_;
  Held offered_;
  Held held_;
  bool pulseSucceeds_ = true;
  int acquires_ = 0;
  int releases_ = 0;
  int pulses_ = 0;
  std::string reason_;
};

}  // namespace quandrel::platform
