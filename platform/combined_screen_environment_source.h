#pragma once

#include <memory>
#include <vector>

#include "platform/screen_environment_source.h"

namespace quandrel::platform {

// A ScreenEnvironmentSource made of parts, each its own backend (the power
// daemon and session manager, the display server). A reading asks every
// part in order; a field takes the first part's value that has one. A watch
// watches through every part that can; it fails only when none can.
//
// Threads and lifetime as ScreenEnvironmentSource.
class CombinedScreenEnvironmentSource final : public ScreenEnvironmentSource {
public:
  explicit CombinedScreenEnvironmentSource(std::vector<std::shared_ptr<ScreenEnvironmentSource>> parts)
      : parts_(std::move(parts)) {}

  ScreenEnvironmentReading read() override;
  Created<Watch> watch(std::function<void()> event) override;

private:
  std::vector<std::shared_ptr<ScreenEnvironmentSource>> parts_;
};

}  // namespace quandrel::platform
