#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace_environment.h"
#include "app/workspace_state.h"
#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/peer_store.h"
#include "engine/pairing/workspace_preferences.h"
#include "engine/pairing/workspace_preferences_store.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/peer_transport.h"
#include "engine/wire/control_protocol_message.h"
#include "engine/wire/wire_message.h"
#include "platform/host_info.h"
#include "engine/wire/workspace_update_state.h"
#include "engine/wire/workspace_update_transactions.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// The one coordinator of the main program: owns every engine, this device's
// identity, the trusted-peer store and the preferences, wires the engines'
// callbacks, dispatches the control messages that peers send, and publishes
// the state (WorkspaceState) the views render from.
//
// Threads: everything runs on the main queue: construction, every operation,
// every engine callback (engines deliver there) and the model's own timers
// (carried there). Engine callbacks and timers hold the model weakly; one that
// finds it gone does nothing, except that it calls a completion it was given.
//
// Engines that are not built yet have a named seam where they join: the
// model then behaves as the workspace does without that capability.
class WorkspaceModel : public std::enable_shared_from_this<WorkspaceModel> {
public:
  static constexpr std::string_view kLogCategory = "input-routes";

  // Status texts the model sets itself.
  static constexpr std::string_view kStatusStopped = "Connections are stopped";
  static constexpr std::string_view kStatusSecure = "Secure connection established";
  static constexpr std::string_view kStatusRoundTrip = "Round trip confirmed over TLS 1.3";
  static constexpr std::string_view kStatusCompletePermissions = "Complete permissions to start sharing";
  static constexpr std::string_view kMoveToApplications =
      "Move Quandrel to Applications, then reopen it from there to set up permissions.";
  static constexpr std::string_view kPointerStopped = "Pointer handoff is stopped";
  static constexpr std::string_view kWaitingForPeer = "Waiting for a paired Mac";
  static constexpr std::string_view kPreparingEdges = "Preparing shared workspace edges\u2026";
  static constexpr std::string_view kPeersUnreadable = "Paired-device data could not be read. It has been preserved.";
  static constexpr std::string_view kPreferencesUnreadable =
      "Workspace settings could not be read. They have been preserved and no sharing direction was enabled.";
  static constexpr std::string_view kFallbackComputerName = "This Mac";
  static constexpr std::string_view kInitialPairingName = "Mac";

  // Delays of the connection-time requests, in seconds.
  static constexpr double kPointerRequestDelay = 0.15;
  static constexpr double kFirstMetadataRepeat = 2.0;
  static constexpr double kSecondMetadataRepeat = 8.0;
  // Listening housekeeping, in seconds.
  static constexpr double kPermissionRecheckInterval = 1.0;
  static constexpr double kMaintenanceInterval = 15.0;

  // Builds the model and its engines, loads peers and preferences, gives the
  // lanes the trusted peers and turns listening on. Throws the error of the
  // device identity (Error<DeviceError> or Error<FileError>) when it cannot
  // be loaded or created; nothing else makes it fail.
  static std::shared_ptr<WorkspaceModel> make(WorkspaceEnvironment environment);
  ~WorkspaceModel();
  WorkspaceModel(const WorkspaceModel&) = delete;
  WorkspaceModel& operator=(const WorkspaceModel&) = delete;

  // --- published state ---
  const WorkspaceState& state() const { return state_; }
  // Calls `willChange` before every change of the published state, on the
  // main queue, until the returned observation is destroyed.
  class Observation {
  public:
    explicit Observation(std::function<void()> end) : end_(std::move(end)) {}
    ~Observation() { end_(); }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

  private:
    std::function<void()> end_;
  };
  [[nodiscard]] std::unique_ptr<Observation> observe(std::function<void()> willChange);

  const DeviceIdentity& identity() const { return *identity_; }
  const WorkspacePreferences& preferences() const { return preferences_; }

  // --- control messages ---
  // One message a peer sent on the control lane: admitted only within the
  // peer's current connection epoch, then dispatched by kind.
  void handleControl(const Uuid& peer, const WireMessage& message);

  // --- listening ---
  // The master switch of every lane and engine.
  void setListening(bool on);
  // Pauses pointer and keyboard sharing, leaving the lanes connected.
  void stopInput();
  void resumeInput();
  // The program is terminating: stops the engines in the system's order,
  // awaiting nothing.
  void terminate();

  // --- connection-time messages ---
  // Sends the peer a "ping"; its "pong" confirms the round trip in `status`.
  // Sent once when a control connection becomes ready, and on request.
  void checkConnection(const Uuid& peer);
  void sendWorkspaceMetadata(const Uuid& peer);
  void sendReciprocalPlacement(const Uuid& peer);

  // --- runtime rules ---
  // Computes every peer's effective policy from the saved preferences and
  // the peers' access records, publishes the authorised sets, hands the
  // switches to the engines and sends changed access records.
  void applyRuntimePreferences();

private:
  class Publisher;

  explicit WorkspaceModel(WorkspaceEnvironment environment);
  void construct();

  // Every published change goes through here: observers hear of it first.
  template <typename Mutation>
  void change(Mutation&& mutation) {
    announce();
    mutation(state_);
  }
  void announce();
  // Runs `work` on the main queue `seconds` from now while the model lives.
  std::shared_ptr<WorkItem> afterOnMain(double seconds, std::function<void(WorkspaceModel&)> work);
  // A callback for an engine: runs `handler` with the model while it lives.
  template <typename... Args>
  std::function<void(Args...)> weakly(void (WorkspaceModel::*handler)(Args...)) {
    return [weak = weak_from_this(), handler](Args... args) {
      if (auto self = weak.lock()) ((*self).*handler)(args...);
    };
  }

  // --- construction steps (workspace_model.cpp) ---
  void loadPeers();
  void loadPreferences();
  std::string computerName() const;
  std::string advertisedName() const;
  void wireControlLane();
  void giveLanesTrust();
  // Seams where later engines join the construction, in the system's order.
  void buildDiagnosticsExchange();
  void buildFileTransfer();
  void buildClipboard();
  void buildRemoteView();
  void buildPointerAndKeyboard();
  void buildPresence();

  // --- control lane (workspace_model_lanes.cpp) ---
  void controlReady(const Uuid& peer, const Uuid& epoch);
  void controlClosed(const Uuid& peer);
  void controlMessage(const Uuid& peer, const WireMessage& message);
  void controlInstalledVersion(const Uuid& peer, const Uuid& epoch, const WorkspaceInstalledVersion& version);
  void controlKeyboardCapability(const Uuid& peer, bool supported);
  void controlConnectionIssue(const Uuid& peer);
  void controlStatus(LaneStatus status);
  void controlNetworkChange();
  void networkAccessChanged(std::optional<bool> access);
  void requestUpdateMetadataWhileCurrent(const Uuid& peer, const Uuid& epoch);
  std::vector<WorkspaceDisplaySummary> localDisplaySummaries() const;
  void sendWorkspaceAccess(const Uuid& peer, bool force);
  WorkspaceAccess accessFor(const Uuid& peer) const;
  // Sends a reply or notice on the control lane; the lane stamps its epoch.
  void sendControl(const Uuid& peer, WireMessage message);

  // --- dispatch (workspace_model_dispatch.cpp) ---
  void dispatch(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted);
  bool dispatchPresence(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted);
  bool dispatchWorkspace(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted);
  bool dispatchRoute(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted);
  // Software update and diagnostics messages.
  void requestUpdateMetadata(const Uuid& peer);
  void answerUpdateMetadataRequest(const Uuid& peer);
  void recordUpdateMetadata(const Uuid& peer, const WireMessage& message);
  void answerUpdateRequest(const Uuid& peer, const WireMessage& message);
  void addUpdateMetadata(WireMessage& message) const;
  void recordPeerVersion(const WorkspaceInstalledVersion& version, const Uuid& peer);
  void sendUpdateState(WorkspaceUpdateState state, const Uuid& token, const Uuid& peer);
  void receiveUpdateStatus(const Uuid& peer, WorkspaceUpdateState state);
  void finishUpdateRequest(const Uuid& peer);
  void receiveAccess(const Uuid& peer, const WorkspaceAccess& access);
  void receiveDisplay(const Uuid& peer, const WireMessage& message);
  // A peer's own name as it announced it: stored in the peer's record when
  // it is a usable name that differs from the stored one.
  void recordWorkspaceName(const std::optional<std::string>& name, const Uuid& peer);

  // --- listening (workspace_model_listening.cpp) ---
  void startRuntime();
  void scheduleMaintenance();
  void waitForPermissions();
  void schedulePermissionRecheck();
  void stopEngines();
  void maintenanceTick();
  void cancelTimers();
  bool requiredPermissionsGranted() const;
  // Whether this device can apply a peer's input now.
  bool canReceiveInput() const;

  WorkspaceEnvironment environment_;
  Logger logger_{std::string(kLogCategory)};
  WorkspaceState state_;
  std::unique_ptr<Publisher> publisher_;

  // Engines, stores and identity: made by `construct` and never replaced.
  std::unique_ptr<platform::HostInfo> hostInfo_;
  std::unique_ptr<PeerStore> peerStore_;
  std::unique_ptr<WorkspacePreferencesStore> preferencesStore_;
  std::shared_ptr<const DeviceIdentity> identity_;
  std::shared_ptr<PeerTransport> transport_;
  std::shared_ptr<PairingCoordinator> pairing_;
  WorkspaceUpdateTransactions updateTransactions_;

  // Bookkeeping of the published state.
  WorkspacePreferences preferences_;
  // The epoch of each connected peer's current control connection.
  std::map<Uuid, Uuid> remoteEpochs_;
  // The access record last sent to each peer.
  std::map<Uuid, WorkspaceAccess> sentAccess_;
  bool runtimeStarted_ = false;
  std::shared_ptr<WorkItem> permissionTimer_;
  std::shared_ptr<WorkItem> maintenanceTimer_;
};

}  // namespace quandrel
