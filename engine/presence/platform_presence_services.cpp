#include "engine/presence/platform_presence_services.h"

#include <algorithm>
#include <array>
#include <string>

namespace quandrel {

namespace {

using Reading = platform::ScreenEnvironmentReading;

constexpr std::array<std::string_view, 10> kStoppingActions{
    "suspend", "hibernate", "hybrid-sleep", "suspend-then-hibernate", "sleep",
    "poweroff", "halt",      "reboot",       "kexec",                  "soft-reboot"};
constexpr std::array<std::string_view, 2> kRunningActions{"ignore", "lock"};

ScreenEnvironment::Lid lidOf(const Reading& reading) {
  if (reading.lidPresent == false) return ScreenEnvironment::Lid::notPresent;
  if (reading.lidPresent != true || !reading.lidClosed) return ScreenEnvironment::Lid::unknown;
  return *reading.lidClosed ? ScreenEnvironment::Lid::closed : ScreenEnvironment::Lid::open;
}

// The lid switch action the session manager applies now.
std::optional<std::string> applicableLidAction(const Reading& reading) {
  if (reading.docked == true) return reading.lidSwitchActionDocked;
  const bool external = reading.onBattery == false;
  if (external && reading.lidSwitchActionExternalPower && !reading.lidSwitchActionExternalPower->empty()) {
    return reading.lidSwitchActionExternalPower;
  }
  return reading.lidSwitchAction;
}

void fillDisplays(ScreenEnvironment& report, const Reading& reading) {
  if (!reading.displays) return;
  const auto& all = *reading.displays;
  report.onlineDisplayCount = static_cast<std::int64_t>(all.size());
  report.hasOnlineDisplay = !all.empty();
  report.displaysTruncated = all.size() > ScreenEnvironment::kMaximumDisplays;
  const bool asleep = reading.displaysAsleep.value_or(false);
  std::vector<ScreenEnvironment::Display> listed;
  for (std::size_t i = 0; i < std::min(all.size(), ScreenEnvironment::kMaximumDisplays); ++i) {
    listed.push_back({.builtIn = all[i].builtIn,
                      .active = all[i].active,
                      .asleep = asleep,
                      .pixelWidth = all[i].pixelWidth,
                      .pixelHeight = all[i].pixelHeight});
  }
  report.displays = std::move(listed);
}

class MonitorWatch final : public ScreenEnvironmentMonitor::Watch {
public:
  explicit MonitorWatch(std::unique_ptr<platform::ScreenEnvironmentSource::Watch> watch) : watch_(std::move(watch)) {}

private:
  std::unique_ptr<platform::ScreenEnvironmentSource::Watch> watch_;
};

}  // namespace

std::optional<bool> lidActionStopsMachine(std::string_view action) {
  if (std::find(kStoppingActions.begin(), kStoppingActions.end(), action) != kStoppingActions.end()) return true;
  if (std::find(kRunningActions.begin(), kRunningActions.end(), action) != kRunningActions.end()) return false;
  return std::nullopt;
}

ScreenEnvironment screenEnvironmentFrom(const Reading& reading) {
  ScreenEnvironment report(lidOf(reading));
  if (reading.onBattery) report.onExternalPower = !*reading.onBattery;
  fillDisplays(report, reading);
  report.systemSleepDisabled = reading.sleepBlocked;
  if (const auto action = applicableLidAction(reading)) report.clamshellCausesSleep = lidActionStopsMachine(*action);
  return report;
}

std::function<ScreenEnvironment()> screenEnvironmentReader(std::shared_ptr<platform::ScreenEnvironmentSource> source) {
  return [source = std::move(source)] { return screenEnvironmentFrom(source->read()); };
}

std::function<std::unique_ptr<ScreenEnvironmentMonitor::Watch>(std::function<void()>)> screenEnvironmentWatcher(
    std::shared_ptr<platform::ScreenEnvironmentSource> source) {
  return [source = std::move(source)](std::function<void()> event) -> std::unique_ptr<ScreenEnvironmentMonitor::Watch> {
    auto watch = source->watch(std::move(event));
    if (!watch) return nullptr;
    return std::make_unique<MonitorWatch>(std::move(*watch));
  };
}

KeepAwakeCoordinator::Power keepAwakePower(std::shared_ptr<platform::PowerAssertions> assertions) {
  return {.acquire =
              [assertions] {
                const auto held = assertions->acquire(std::string(kKeepAwakeAssertionName));
                if (held.systemIdle) return true;
                if (held.any()) assertions->release();
                return false;
              },
          .release = [assertions] { assertions->release(); },
          .pulse = [assertions] { return assertions->pulse(); },
          .held = [assertions] { return assertions->held().systemIdle; }};
}

}  // namespace quandrel
