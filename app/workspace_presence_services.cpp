#include "app/workspace_presence_services.h"

#include <atomic>

#include "engine/presence/platform_presence_services.h"

namespace quandrel {

namespace {

using platform::BluetoothRadio;
using platform::BluetoothRadioState;

// A radio of a machine without Bluetooth: every scanner and advertiser
// reports `unsupported` once, on the main queue, and never anything else.
class UnsupportedBluetoothRadio final : public BluetoothRadio {
public:
  explicit UnsupportedBluetoothRadio(MainQueue& main) : main_(main) {}

  platform::BluetoothAuthorization authorization() override { return platform::BluetoothAuthorization::allowedAlways; }

  std::unique_ptr<Scanner> makeScanner(ScannerHandlers handlers) override {
    auto scanner = std::make_unique<Silent<Scanner>>();
    reportState(scanner->alive, std::move(handlers.stateChanged));
    return scanner;
  }

  std::unique_ptr<Advertiser> makeAdvertiser(AdvertiserHandlers handlers) override {
    auto advertiser = std::make_unique<Silent<Advertiser>>();
    reportState(advertiser->alive, std::move(handlers.stateChanged));
    return advertiser;
  }

private:
  // Destroying one ends its handlers, also a report already posted.
  template <typename Base>
  struct Silent final : Base {
    ~Silent() override { *alive = false; }
    BluetoothRadioState state() const override { return BluetoothRadioState::unsupported; }
    bool isScanning() const { return false; }
    bool isAdvertising() const { return false; }
    void scan(std::vector<Uuid>) {}
    void stopScan() {}
    void startAdvertising(const Uuid&) {}
    void stopAdvertising() {}
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  };

  void reportState(const std::shared_ptr<std::atomic<bool>>& alive, std::function<void()> stateChanged) {
    if (!stateChanged) return;
    main_.async([alive, stateChanged = std::move(stateChanged)] {
      if (*alive) stateChanged();
    });
  }

  MainQueue& main_;
};

// Keep-awake through the platform's assertions; without them nothing is
// ever held and keep-awake never becomes active.
KeepAwakeCoordinator::Power keepAwakePowerOf(platform::Platform& platform, const Logger& logger) {
  auto assertions = platform.createPowerAssertions();
  if (assertions) return keepAwakePower(std::shared_ptr<platform::PowerAssertions>(std::move(*assertions)));
  logger.notice("Platform service unavailable service={} reason={}", {pub("keep-awake"), pub(assertions.error().reason)});
  return {.acquire = [] { return false; }, .release = [] {}, .pulse = [] { return false; }};
}

// The screen environment from the platform's source; without one every
// reading is unknown and nothing is watched.
void useScreenEnvironmentOf(platform::Platform& platform, const Logger& logger, WorkspacePresenceServices& services) {
  auto source = platform.createScreenEnvironmentSource();
  if (!source) {
    logger.notice("Platform service unavailable service={} reason={}",
                  {pub("screen environment"), pub(source.error().reason)});
    services.readScreenEnvironment = [] { return ScreenEnvironment(); };
    services.watchScreenEnvironment = nullptr;
    return;
  }
  std::shared_ptr<platform::ScreenEnvironmentSource> shared(std::move(*source));
  services.readScreenEnvironment = screenEnvironmentReader(shared);
  services.watchScreenEnvironment = screenEnvironmentWatcher(shared);
}

}  // namespace

// The platform services of presence join here as the desktop gains them.
WorkspacePresenceServices makeWorkspacePresenceServices(platform::Platform& platform, MainQueue& main,
                                                        const Logger& logger) {
  WorkspacePresenceServices services;
  services.power = keepAwakePowerOf(platform, logger);
  services.closedLid.supported = false;
  useScreenEnvironmentOf(platform, logger, services);
  services.radio = std::make_shared<UnsupportedBluetoothRadio>(main);
  return services;
}

std::shared_ptr<WorkItem> MainQueueScheduler::after(double seconds, std::function<void()> fn) {
  auto handle = std::make_shared<WorkItem>();
  auto timer = clock_.after(seconds, [handle, fn = std::move(fn), &main = main_]() mutable {
    main.async([handle, fn = std::move(fn)] {
      if (!handle->isCancelled()) fn();
    });
  });
  handle->setCancelHook([timer] { timer->cancel(); });
  return handle;
}

}  // namespace quandrel
