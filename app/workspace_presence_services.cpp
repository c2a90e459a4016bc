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

// One connection to the power helper as the closed-lid client uses it.
class HelperConnection final : public ClosedLidKeepAwake::Connection {
public:
  explicit HelperConnection(std::unique_ptr<platform::PowerHelperLink::Connection> connection)
      : connection_(std::move(connection)) {}

  void setEnabled(bool enabled, std::function<void(std::optional<bool> granted)> reply) override {
    connection_->setEnabled(enabled, std::move(reply));
  }

private:
  std::unique_ptr<platform::PowerHelperLink::Connection> connection_;
};

ClosedLidKeepAwake::Registration registration(platform::PowerHelperLink::Registration value) {
  using R = platform::PowerHelperLink::Registration;
  switch (value) {
    case R::notRegistered: return ClosedLidKeepAwake::notRegistered;
    case R::enabled: return ClosedLidKeepAwake::enabled;
    case R::requiresApproval: return ClosedLidKeepAwake::requiresApproval;
    case R::notFound: return ClosedLidKeepAwake::notFound;
  }
  return ClosedLidKeepAwake::notFound;
}

// The closed-lid client's link over the platform's power helper; without
// one the client reports unsupported.
ClosedLidKeepAwake::Link helperLink(platform::Platform& platform, MainQueue& main, const Logger& logger) {
  ClosedLidKeepAwake::Link link;
  auto made = platform.createPowerHelperLink(main);
  if (!made) {
    logger.notice("Platform service unavailable service={} reason={}", {pub("power-helper"), pub(made.error().reason)});
    link.supported = false;
    return link;
  }
  std::shared_ptr<platform::PowerHelperLink> helper = std::move(*made);
  link.supported = helper->supported();
  link.registration = [helper] { return registration(helper->registration()); };
  link.connect = [helper](std::function<void()> invalidated) -> std::unique_ptr<ClosedLidKeepAwake::Connection> {
    auto connection = helper->connect(std::move(invalidated));
    if (!connection) return nullptr;
    return std::make_unique<HelperConnection>(std::move(connection));
  };
  link.helperInstalled = [helper] { return helper->helperInstalled(); };
  link.registerHelper = [helper] { return helper->registerHelper(); };
  link.openApprovalSettings = [helper] { helper->openApprovalSettings(); };
  return link;
}

std::shared_ptr<platform::BluetoothRadio> radio(platform::Platform& platform, MainQueue& main, const Logger& logger) {
  auto made = platform.createBluetoothRadio(main);
  if (made) return std::shared_ptr<platform::BluetoothRadio>(std::move(*made));
  logger.notice("Platform service unavailable service={} reason={}", {pub("bluetooth"), pub(made.error().reason)});
  return std::make_shared<UnsupportedBluetoothRadio>(main);
}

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

// The platform services of presence join here.
WorkspacePresenceServices makeWorkspacePresenceServices(platform::Platform& platform, MainQueue& main,
                                                        const Logger& logger) {
  WorkspacePresenceServices services;
  services.power = keepAwakePowerOf(platform, logger);
  services.closedLid = helperLink(platform, main, logger);
  useScreenEnvironmentOf(platform, logger, services);
  services.radio = radio(platform, main, logger);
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
