#include "platform/combined_screen_environment_source.h"

#include <string>

namespace quandrel::platform {

namespace {

class CombinedWatch final : public ScreenEnvironmentSource::Watch {
public:
  std::vector<std::unique_ptr<ScreenEnvironmentSource::Watch>> watches;
};

}  // namespace

ScreenEnvironmentReading CombinedScreenEnvironmentSource::read() {
  ScreenEnvironmentReading reading;
  for (auto& part : parts_) fillAbsent(reading, part->read());
  return reading;
}

Created<ScreenEnvironmentSource::Watch> CombinedScreenEnvironmentSource::watch(std::function<void()> event) {
  auto combined = std::make_unique<CombinedWatch>();
  std::string reasons;
  for (auto& part : parts_) {
    auto watch = part->watch(event);
    if (watch) {
      combined->watches.push_back(std::move(*watch));
    } else {
      reasons += (reasons.empty() ? "" : "; ") + watch.error().reason;
    }
  }
  if (combined->watches.empty()) {
    return std::unexpected(PlatformError::unavailable(reasons.empty() ? "no source to watch" : reasons));
  }
  return combined;
}

}  // namespace quandrel::platform
