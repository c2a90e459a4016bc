#pragma once

// Test support for the workspace model: devices on a fake network and the
// fake platform, each with its own state folder, main queue and engine
// queue, all on one manual clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/local_network_consent.h"
#include "app/features/arrangement_feature.h"
#include "app/features/clipboard_feature.h"
#include "app/features/diagnostics_feature.h"
#include "app/features/files_feature.h"
#include "app/features/handoff_feature.h"
#include "app/features/input_feature.h"
#include "app/features/login_feature.h"
#include "app/features/pairing_feature.h"
#include "app/features/permissions_feature.h"
#include "app/features/pointer_feature.h"
#include "app/features/presence_feature.h"
#include "app/features/proximity_feature.h"
#include "app/features/screen_view_feature.h"
#include "app/features/updates_feature.h"
#include "app/workspace_assembly.h"
#include "app/workspace_model.h"
#include "engine/pairing/peer_store.h"
#include "engine/settings/test_folder.h"
#include "engine/transport/net/fake_network.h"
#include "platform/fake/fake_platform.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel {

// Readable failure messages for the typed texts of the state.
template <typename Kind>
void PrintTo(const UserText<Kind>& text, std::ostream* out) {
  *out << "text " << static_cast<int>(text.kind);
  for (const auto& argument : text.arguments) *out << " \"" << argument << "\"";
}

}  // namespace quandrel

namespace quandrel::testing {

// The alert `kind` with `values`, as the state publishes it.
template <typename Kind>
std::optional<WorkspaceAlert> alert(Kind kind, std::vector<std::string> values = {}) {
  return WorkspaceAlert(UserText<Kind>(kind, std::move(values)));
}


// The file in a device's state folder that holds the workspace preferences.
inline constexpr std::string_view kPreferencesFile = "workspace-preferences-v1.json";

inline IPv4Address deviceAddress(std::uint8_t last) { return IPv4Address{{10, 0, 0, last}}; }

// One device: its state folder (identity made at once), queues, network,
// platform and, once `start`ed, its workspace model.
class WorkspaceDevice {
public:
  WorkspaceDevice(std::shared_ptr<net::FakeFabric> fabric, std::uint8_t address, ManualScheduler& clock,
                  SerialQueue& idle)
      : address_(deviceAddress(address)),
        network_(std::move(fabric), address_, engines_),
        clock_(clock),
        idle_(idle),
        identity_(std::make_shared<DeviceIdentity>(folder_.path())) {
    // A desktop that grants everything: its screen capture works, and its
    // local network check finds its own advertisement.
    platform.nativePermissionCheck().screenCaptured = true;
  }

  ~WorkspaceDevice() {
    model.reset();
    drain();
  }

  WorkspaceEnvironment environment() {
    return WorkspaceEnvironment{
        .stateDirectory = folder_.path(),
        .mainQueue = main_,
        .mainClock = clock_,
        .makeQueue = ManualEngineQueue::factory(engines_, clock_, idle_),
        .network = network_,
        .recorder = recorder_,
        .telemetry = telemetry_,
        .pathObserver = *observer_,
        .platform = platform,
        .localization = AppLocalization::shared(),
        .launchedFromApplications = launchedFromApplications,
        .permissionResume = permissionResume,
        .installedVersion = WorkspaceInstalledVersion::make(std::string("1.4.0"), "140"),
        .userDefaults = userDefaults,
        .presenceServices = presenceServices,
        .localNetworkListens = [listens = localNetworkListens_] { return *listens; },
        .sharedAppViewers = sharedAppViewers,
    };
  }

  // Builds the model from the state folder as it is now.
  void start() {
    if (localNetworkSeen) seeLocalNetwork();
    model = assembleWorkspace(environment()).model;
  }
  // From now on the local network check can listen.
  void seeLocalNetwork() { *localNetworkListens_ = true; }

  const Uuid& id() const { return identity_->id(); }
  std::string idText() const { return id().toString(); }
  const DeviceIdentity& identity() const { return *identity_; }
  const std::filesystem::path& stateFolder() const { return folder_.path(); }
  TrustedPeer asPeer(std::string name) const { return TrustedPeer(id(), std::move(name), identity_->certificate(), false); }
  void trust(const std::vector<TrustedPeer>& peers) const { PeerStore(folder_.path()).save(peers); }
  // This device's connection card, as its pairing service would send it.
  ConnectionCard card(std::string name) const { return identity_->card(name, Date::now(), {}); }

  // Plays a browse result: `other` advertises its control lane.
  void sees(const WorkspaceDevice& other) {
    platform::DiscoveredService service;
    service.instanceName = other.idText();
    service.serviceType = "_quandrel._tcp";
    service.domain = "local.";
    service.host = other.address_.toString();
    service.port = 42470;
    platform.serviceDiscovery().deliver("_quandrel._tcp", {service});
  }

  std::size_t drain() { return engines_.drain() + pathQueue_.drain() + main_.drain(); }

  const WorkspaceState& state() const { return model->state(); }
  // The diagnostic events this device's model records (kept only once
  // enabled).
  DiagnosticRecorder& recorder() { return recorder_; }
  // Its network: what its connections sent.
  net::FakeNetwork& network() { return network_; }

  std::shared_ptr<WorkspaceModel> model;
  platform::FakePlatform platform;
  bool launchedFromApplications = true;
  // The record of a relaunch this start was made with; none: a first start.
  std::optional<PermissionSetupResume> permissionResume;
  // Whether the local network check can listen from the start.
  bool localNetworkSeen = true;
  UserDefaults* userDefaults = nullptr;
  // None: the services of the platform.
  std::function<WorkspacePresenceServices()> presenceServices;
  // None: no remote application can be opened.
  SharedAppViewers sharedAppViewers;

private:
  std::shared_ptr<bool> localNetworkListens_ = std::make_shared<bool>(false);
  TestFolder folder_;
  IPv4Address address_;
  DrainableMainQueue main_;
  DrainableMainQueue engines_;
  DrainableMainQueue pathQueue_;
  net::FakeNetwork network_;
  ManualScheduler& clock_;
  SerialQueue& idle_;
  DiagnosticRecorder recorder_;
  VideoTelemetry telemetry_;
  std::shared_ptr<SharedNetworkPathObserver> observer_ = SharedNetworkPathObserver::create(pathQueue_, platform);
  std::shared_ptr<const DeviceIdentity> identity_;
};

// Devices on one fabric and one clock.
// Plays browse results: `other` (at `address`) advertises its view and video
// lanes to `device`.
inline void seesViewLanes(WorkspaceDevice& device, const WorkspaceDevice& other, std::uint8_t address) {
  for (const auto& [type, port] : {std::pair{RemoteViewCoordinator::kViewServiceType, 42474},
                                   std::pair{RemoteViewCoordinator::kVideoServiceType, 42475}}) {
    platform::DiscoveredService service;
    service.instanceName = other.idText();
    service.serviceType = std::string(type);
    service.domain = "local.";
    service.host = deviceAddress(address).toString();
    service.port = static_cast<std::uint16_t>(port);
    device.platform.serviceDiscovery().deliver(service.serviceType, {service});
  }
}

class WorkspaceTest : public ::testing::Test {
protected:
  WorkspaceDevice& addDevice(std::uint8_t address) {
    devices_.push_back(std::make_unique<WorkspaceDevice>(fabric_, address, clock_, idle_));
    return *devices_.back();
  }

  // Drains every queue until nothing is left to run.
  void pump() {
    for (int round = 0; round < 10000; ++round) {
      std::size_t ran = 0;
      for (auto& device : devices_) ran += device->drain();
      if (ran == 0) return;
    }
    FAIL() << "queues never settled";
  }

  // Moves the clock in small steps, pumping after each.
  void advance(double seconds, double step = 0.01) {
    pump();
    for (double done = 0; done + 1e-9 < seconds; done += step) {
      clock_.advance(std::min(step, seconds - done));
      pump();
    }
  }

  // Two devices that trust each other and have found each other, connected.
  void connectPair(WorkspaceDevice& a, WorkspaceDevice& b) {
    a.trust({b.asPeer("Bravo")});
    b.trust({a.asPeer("Alpha")});
    a.start();
    b.start();
    pump();
    a.sees(b);
    b.sees(a);
    advance(0.5);
  }

  std::shared_ptr<net::FakeFabric> fabric_ = std::make_shared<net::FakeFabric>();
  ManualScheduler clock_{100.0};
  SerialQueue idle_{"workspace-idle"};

private:
  std::vector<std::unique_ptr<WorkspaceDevice>> devices_;
};

}  // namespace quandrel::testing
