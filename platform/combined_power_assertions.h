#pragma once

#include <memory>
#include <vector>

#include "platform/power_assertions.h"

namespace quandrel::platform {

// PowerAssertions made of pieces, each its own backend (the session
// manager's idle inhibitor, the display server's screen saver): a piece
// that fails leaves the others held. What is held is what any piece holds;
// a pulse succeeds when any piece declared the activity.
//
// Threads and lifetime as PowerAssertions; the pieces are released with it.
class CombinedPowerAssertions final : public PowerAssertions {
public:
  explicit CombinedPowerAssertions(std::vector<std::unique_ptr<PowerAssertions>> pieces)
      : pieces_(std::move(pieces)) {}
  ~CombinedPowerAssertions() override { release(); }

  Held acquire(const std::string& reason) override;
  void release() override;
  bool pulse() override;
  Held held() const override;

private:
  std::vector<std::unique_ptr<PowerAssertions>> pieces_;
};

}  // namespace quandrel::platform
