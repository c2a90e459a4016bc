#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/handoff_edge.h"
#include "engine/pairing/pairing_coordinator.h"
#include "engine/permissions/permission_request_state.h"
#include "engine/permissions/permission_setup_state.h"
#include "engine/permissions/privacy_settings_request.h"
#include "engine/transport/pairing_role.h"
#include "engine/transport/trusted_peer.h"
#include "engine/presence/closed_lid_keep_awake.h"
#include "engine/wire/records/bluetooth_readiness.h"
#include "engine/wire/records/keep_awake_state.h"
#include "engine/wire/records/proximity_advertisement.h"
#include "engine/wire/records/screen_handoff_mode.h"
#include "engine/wire/records/screen_environment.h"
#include "engine/wire/workspace_access.h"
#include "engine/wire/workspace_display_summary.h"
#include "engine/wire/workspace_installed_version.h"
#include "engine/wire/workspace_update_batch.h"
#include "runtime/uuid.h"

namespace quandrel {

// The state the workspace model publishes: what every view renders from. A
// plain value; the model is its only writer (views write through the model's
// operations) and announces every change before it stores it.
//
// Per-peer collections are keyed by the peer's device identifier.
struct WorkspaceState {
  using PeerSet = std::set<Uuid>;
  template <typename T>
  using PeerMap = std::map<Uuid, T>;

  // --- connection and lanes ---
  // The control lane's status line.
  std::string status{"Connections are stopped"};
  // The paired devices, in peer-store order.
  std::vector<TrustedPeer> peers;
  // Peers whose control lane is up.
  PeerSet connected;
  // The last connection problem reported for each peer.
  PeerMap<std::string> connectionIssues;
  // Whether local-network access works; absent while unknown.
  std::optional<bool> networkAccess;
  // The engines are wanted (the listening switch).
  bool listening = false;

  // --- pairing ---
  std::vector<PairingCoordinator::NearbyMac> nearby;
  // The PIN shown while this device offers pairing.
  std::optional<std::string> pairingPIN;
  std::string pairingStatus{"Open Start Pairing on both Macs to pair."};
  bool pairingFinished = false;
  bool pairingBusy = false;
  // The role chosen in the add-device sheet.
  PairingRole pairingRole = PairingRole::equal;
  bool firstPairingRequested = false;
  // The device paired last.
  std::optional<Uuid> pairedMac;

  // --- pointer and keyboard ---
  bool pointerRuntimeEnabled = true;
  bool sendingKeys = false;
  bool sendingPointer = false;
  std::string pointerStatus{"Pointer handoff is stopped"};
  // Peers that are ready hand-off targets of the workspace pointer.
  PeerSet inputReady;
  // Peers whose input this device accepts now.
  PeerSet receiving;
  PeerSet departureSupported;
  PeerSet layoutIssues;
  PeerSet layoutUnsupported;
  PeerMap<std::string> desktopShortcutErrors;
  PeerMap<std::string> desktopShortcutStatus;
  // The edge of this device's screens through which the pointer reaches
  // each paired peer.
  PeerMap<HandoffEdge> handoffEdges;

  // --- files and clipboard ---
  std::string fileStatus{"Selected-file transfer is stopped"};
  PeerSet fileConnected;
  PeerSet receivingFiles;
  std::string clipboardStatus{"Clipboard sharing is stopped"};
  PeerSet clipboardConnected;
  PeerSet sendingClipboard;
  PeerSet receivingClipboard;

  // --- remote screen ---
  std::string viewStatus{"Remote view is stopped"};
  PeerSet viewConnected;
  // Peers allowed to view this device's screen.
  PeerSet sharingScreen;
  PeerMap<std::string> appSharingStatus;

  // --- keep-awake, screen environment, access ---
  PeerMap<KeepAwakeState> peerAwakeStates;
  PeerSet awakeConfirmed;
  PeerMap<ScreenEnvironment> peerScreenEnvironment;
  // What each peer lets this device do, as it last said.
  PeerMap<WorkspaceAccess> peerAccess;
  // This device's own keep-awake setting (its published state's `enabled`)
  // and whether its keep-awake assertions are held now.
  bool keepAwakeEnabled = false;
  bool keepAwakeActive = false;
  // The closed-lid client's status and the helper's registration (absent
  // while unknown).
  ClosedLidKeepAwake::Status closedLidStatus = ClosedLidKeepAwake::Status::off;
  std::optional<ClosedLidKeepAwake::Registration> closedLidRegistration;

  // --- proximity ---
  // Estimated presence of each watched peer; no entry counts as unknown.
  PeerMap<ProximityState> peerProximity;
  // The last version-1 advertisement of each watched peer.
  PeerMap<ProximityAdvertisement> peerAdvertisements;
  // This device's Bluetooth readiness as the engine last reported it.
  BluetoothReadiness bluetoothReadiness = BluetoothReadiness::notDetermined;
  // Peers that declared proximity support, peers this device watches, and
  // peers this device advertises for.
  PeerSet proximityCapable;
  PeerSet proximityRequested;
  PeerSet proximitySubscribers;

  // --- displays ---
  PeerMap<std::vector<WorkspaceDisplaySummary>> peerDisplays;

  // --- software update ---
  PeerSet updateCapable;
  PeerMap<std::string> peerUpdateStatus;
  PeerMap<WorkspaceInstalledVersion> peerVersions;
  WorkspaceUpdateBatch updateBatch;

  // --- permissions ---
  std::string permissionStatus{"Input access has not been checked"};
  bool permissionSetupPresented = false;
  std::optional<std::string> permissionRecoveryMessage;
  // The four system grants as last computed.
  PermissionSetupState permissionSnapshot;
  // The native request or screen verification running, with its step.
  PermissionRequestState permissionRequest;
  // A relaunch that applies a grant has started; the program is quitting.
  bool permissionRestarting = false;
  // Steps whose button now opens the system settings.
  PermissionNavigation permissionNavigation;
  // The privacy request (local network, Bluetooth) running.
  std::optional<PrivacySettingsRequest::Kind> privacyRequestKind;

  // --- start at login and diagnostics ---
  bool startAtLoginEnabled = false;
  std::string startAtLoginStatus{"Available after Quandrel is installed"};
  bool diagnosticsEnabled = false;
  PeerSet diagnosticPeers;

  // --- errors ---
  // The one error text shown in the workspace window's alert.
  std::optional<std::string> error;
};

}  // namespace quandrel
