#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "app/control_channel.h"
#include "app/workspace_feature.h"
#include "app/workspace_peers.h"
#include "app/workspace_publication.h"
#include "app/workspace_settings.h"
#include "app/workspace_state.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/peer_transport.h"
#include "engine/transport/shared_network_path_observer.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/wire_message.h"
#include "platform/host_info.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// The display facts the kernel sends with its workspace record; the
// arrangement provides them.
class WorkspaceDisplays {
public:
  virtual ~WorkspaceDisplays() = default;
  // This device's main display in global coordinates (invalid while none
  // is known). Any thread.
  virtual DisplayPacket mainDisplay() const = 0;
  // This device's displays as peers are told of them.
  virtual std::vector<WorkspaceDisplaySummary> displaySummaries() const = 0;
};

// The grants sharing needs, as the kernel asks after them; the permission
// feature provides them.
class WorkspacePermissionGate {
public:
  virtual ~WorkspacePermissionGate() = default;
  // Every required grant is present.
  virtual bool granted() const = 0;
  // After a relaunch sharing waits for the person's Continue.
  virtual bool waitsForContinue() const = 0;
  // The program does not run from where it was installed: the set-up asks
  // for that first.
  virtual void requireInstallation() = 0;
  // Sharing waits for grants: the set-up is wanted and checks again until
  // they are present.
  virtual void waitForGrants() = 0;
  // Stops checking again.
  virtual void stopWaiting() = 0;
  // Wants the permission set-up on screen.
  virtual void presentSetup() = 0;
};

// The kernel of the main program: this device's identity, the paired
// devices, the preferences, the control lane with its connection epochs, the
// workspace's features in the system's order, the one dispatch of the
// control messages that peers send, and the publisher of the state the views
// render from (WorkspaceState). Each capability lives in a feature
// (app/features/); the kernel takes them through their life cycle
// (WorkspaceFeature) and owns them for the life of the process. The
// composition root (workspace_assembly.h) makes the kernel and its features.
//
// Threads: everything runs on the main queue: every operation, every
// callback (engines deliver there) and every timer. Callbacks and timers hold
// the kernel or their feature weakly; one that finds it gone does nothing.
class WorkspaceModel final : public WorkspaceRuntime, public std::enable_shared_from_this<WorkspaceModel> {
public:
  static constexpr std::string_view kLogCategory = "input-routes";

  // The name this device announces when the desktop does not tell its own.
  static constexpr std::string_view kFallbackComputerName = "This Computer";
  // Housekeeping while the engines run, in seconds.
  static constexpr double kMaintenanceInterval = 15.0;

  // What the kernel is made of.
  struct Parts {
    std::filesystem::path stateDirectory;
    MainQueue& mainQueue;
    Scheduler& mainClock;
    EngineQueueFactory makeQueue;
    DiagnosticRecorder& recorder;
    SharedNetworkPathObserver& pathObserver;
    std::shared_ptr<const DeviceIdentity> identity;
    // The control lane, made by the composition root; its callbacks are the
    // kernel's.
    std::shared_ptr<PeerTransport> controlLane;
    std::uint16_t controlPort = 42470;
    // The computer's name (none: "This Computer").
    std::unique_ptr<platform::HostInfo> hostInfo;
    // The program runs from where it was installed (not from a build tree).
    bool launchedFromApplications = true;
  };

  // Makes the kernel and reads the peer and preference files.
  static std::shared_ptr<WorkspaceModel> make(Parts parts);
  ~WorkspaceModel() override;
  WorkspaceModel(const WorkspaceModel&) = delete;
  WorkspaceModel& operator=(const WorkspaceModel&) = delete;

  // What features are made with.
  WorkspaceContext& context() { return context_; }
  // Takes the features in the system's order with the narrow parts the
  // kernel asks of them, then starts: the features prepare, the lanes get
  // the trusted peers and listening goes on.
  void start(std::vector<std::shared_ptr<WorkspaceFeature>> features, WorkspaceDisplays& displays,
             WorkspacePermissionGate& permissions, bool canReceiveInput);

  // --- published state ---
  const WorkspaceState& state() const { return publication_.state(); }
  using Observation = WorkspacePublication::Observation;
  [[nodiscard]] std::unique_ptr<Observation> observe(std::function<void()> willChange) {
    return publication_.observe(std::move(willChange));
  }
  // The window's alert was dismissed: the error goes (a waiting notice
  // follows it).
  void dismissError();
  // Says `notice` once in the window's alert (WorkspacePublication::showNotice).
  void showNotice(WorkspaceAlert notice);
  const DeviceIdentity& identity() const { return *identity_; }
  const WorkspacePreferences& preferences() const { return settings_.preferences(); }
  // The name shown for a peer: its custom name, else its record's name, else
  // empty (see WorkspacePeers::displayName).
  std::string displayName(const Uuid& peer) const { return peers_.displayName(peer, preferences()); }

  // The feature of type F (every feature exists once). For the features'
  // tests: the program's shell is handed the features by the composition
  // root (AssembledWorkspace) and never looks one up.
  template <typename F>
  F& feature() const {
    for (const auto& candidate : features_) {
      if (auto* found = dynamic_cast<F*>(candidate.get())) return *found;
    }
    throw std::bad_cast();
  }

  // --- control messages ---
  // One message a peer sent on the control lane: admitted only within the
  // peer's current connection epoch, then given to the features in order.
  void handleControl(const Uuid& peer, const WireMessage& message);
  // Sends the peer a "ping"; its "pong" confirms the round trip in `status`.
  // Sent once when a control connection becomes ready, and on request.
  void checkConnection(const Uuid& peer);

  // --- the master switches ---
  // Listening: the master switch of every lane and engine.
  void setListening(bool on) override;
  // Pauses pointer and keyboard sharing, leaving the lanes connected, and
  // resumes it.
  void stopInput();
  void resumeInput();
  // The program is terminating: stops the engines, awaiting nothing.
  void terminate();
  // This device's displays changed (the shell's screen events).
  void displaysChanged();

  // --- workspace settings (save first, then apply) ---
  void setShowsMenuBarIcon(bool shown);
  void setDockBehavior(WorkspaceDockBehavior behavior);
  void setBlocksIncomingControl(bool blocks);
  void allowControl(const Uuid& peer, bool allowed);
  void rename(const Uuid& peer, std::string_view name);
  void resetSettings(const Uuid& peer);
  // The shell re-applies the tray icon and launcher policy; called after the
  // menu-bar icon or launcher preference was saved.
  std::function<void()> presentationPreferencesChanged;

  // --- WorkspaceRuntime ---
  bool runtimeStarted() const override { return runtimeStarted_; }
  bool permissionsGranted() const override;
  void pauseInput() override { stopInput(); }
  void applyRules() override;
  void sendAccess(const Uuid& peer, bool force) override;
  void sendMetadata(const Uuid& peer) override;
  void controlChanged(const std::optional<Uuid>& peer) override;
  void peersChanged() override;
  void peerForgotten(const Uuid& peer) override;
  std::string advertisedName() const override;
  void describe(WireMessage& message) const override;
  void presentPermissionSetup() override;
  void screenHandoffModeChanged(const Uuid& peer) override;

private:
  explicit WorkspaceModel(Parts parts);

  template <typename Hook>
  void each(Hook&& hook) {
    for (const auto& feature : features_) hook(*feature);
  }

  // Control lane reports.
  void wireControlLane();
  void controlReady(const Uuid& peer, const Uuid& epoch);
  void controlClosed(const Uuid& peer);
  void controlMessage(const Uuid& peer, const WireMessage& message);
  void controlConnectionIssue(const Uuid& peer);
  void controlStatus(LaneStatus status);
  void controlNetworkChange();
  // The standing workspace records a peer sends.
  bool receiveRecord(const Uuid& peer, const WireMessage& message);
  void receiveAccess(const Uuid& peer, const WorkspaceAccess& access);
  void receiveDisplay(const Uuid& peer, const WireMessage& message);
  void recordWorkspaceName(const std::optional<std::string>& name, const Uuid& peer);
  WorkspaceAccess accessFor(const Uuid& peer) const;
  // The life cycle.
  void startRuntime();
  void stopEngines();
  void scheduleMaintenance();
  void cancelTimers();
  void waitForPermissions();
  // Gives every lane the trusted peers' best announced hosts as fallbacks.
  void applyDirectConnectionHints();
  std::string computerName() const;

  WorkspacePublication publication_;
  Logger logger_{std::string(kLogCategory)};
  MainQueue& mainQueue_;
  Scheduler& mainClock_;
  SharedNetworkPathObserver& pathObserver_;
  std::uint16_t controlPort_;
  bool launchedFromApplications_;
  std::shared_ptr<const DeviceIdentity> identity_;
  std::unique_ptr<platform::HostInfo> hostInfo_;
  WorkspaceSettings settings_;
  WorkspacePeers peers_;
  ControlChannel control_;
  WorkspaceContext context_;

  // In the system's order; never replaced once started.
  std::vector<std::shared_ptr<WorkspaceFeature>> features_;
  WorkspaceDisplays* displays_ = nullptr;
  WorkspacePermissionGate* permissions_ = nullptr;
  bool canReceiveInput_ = false;

  // The access record last sent to each peer.
  std::map<Uuid, WorkspaceAccess> sentAccess_;
  bool runtimeStarted_ = false;
  std::shared_ptr<WorkItem> maintenanceTimer_;
  // Held weakly by the kernel's own timers.
  std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

}  // namespace quandrel
