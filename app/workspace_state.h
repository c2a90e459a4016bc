#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/pairing_state.h"
#include "app/peer_set.h"
#include "app/permission_state.h"
#include "app/status/apps_status.h"
#include "app/status/clipboard_status.h"
#include "app/status/files_status.h"
#include "app/status/login_status.h"
#include "app/status/pointer_status.h"
#include "app/status/screen_view_status.h"
#include "app/status/updates_status.h"
#include "app/updates_state.h"
#include "app/workspace_alert.h"
#include "app/workspace_texts.h"
#include "core/handoff_edge.h"
#include "engine/pairing/pairing_coordinator.h"
#include "engine/presence/closed_lid_keep_awake.h"
#include "engine/transport/pairing_role.h"
#include "engine/transport/trusted_peer.h"
#include "engine/wire/records/bluetooth_readiness.h"
#include "engine/wire/records/keep_awake_state.h"
#include "engine/wire/records/proximity_advertisement.h"
#include "engine/wire/records/remote_application.h"
#include "engine/wire/records/screen_environment.h"
#include "engine/wire/records/screen_handoff_mode.h"
#include "engine/wire/workspace_access.h"
#include "engine/wire/workspace_display_summary.h"
#include "engine/wire/workspace_installed_version.h"
#include "engine/wire/workspace_update_batch.h"
#include "runtime/uuid.h"

namespace quandrel {

// --- the kernel's slices ---

// The control lane, the paired devices and what each says of itself.
struct WorkspaceConnectionState {
  // The control lane's status line.
  ConnectionStatus status{WorkspaceStatus::stopped};
  // The paired devices, in peer-store order.
  std::vector<TrustedPeer> peers;
  // Peers whose control lane is up.
  PeerSet connected;
  // Peers whose last outgoing connection attempt failed or timed out.
  PeerSet connectionIssues;
  // The engines are wanted (the listening switch).
  bool listening = false;
  // Pointer and keyboard sharing runs (not paused).
  bool pointerRuntimeEnabled = true;
  // What each peer lets this device do, as it last said.
  PeerMap<WorkspaceAccess> peerAccess;
  // Each peer's displays, as it last described them.
  PeerMap<std::vector<WorkspaceDisplaySummary>> peerDisplays;
};

// Every peer's effective rules, computed from the preferences and the
// peers' access records whenever either changes.
struct WorkspaceRulesState {
  // Peers whose input this device accepts now.
  PeerSet receiving;
  PeerSet receivingFiles;
  PeerSet sendingClipboard;
  PeerSet receivingClipboard;
  // Peers allowed to view this device's screen.
  PeerSet sharingScreen;
  // The edge of this device's screens through which the pointer reaches
  // each paired peer.
  PeerMap<HandoffEdge> handoffEdges;
};

// --- the features' slices ---

struct PointerState {
  bool sendingKeys = false;
  bool sendingPointer = false;
  PointerStatusLine status{PointerStatus::stopped};
  // Peers that are ready hand-off targets of the workspace pointer.
  PeerSet inputReady;
  PeerSet departureSupported;
  PeerSet layoutIssues;
  PeerSet layoutUnsupported;
  PeerMap<DesktopShortcutError> desktopShortcutErrors;
  PeerMap<DesktopShortcutStatus> desktopShortcutStatus;
};

struct FilesState {
  FilesStatusLine status{FilesStatus::stopped};
  // Peers whose file lane is up.
  PeerSet connected;
};

struct ClipboardState {
  ClipboardStatusLine status{ClipboardFeatureStatus::stopped};
  // Peers whose clipboard lane is up.
  PeerSet connected;
};

struct ScreenViewState {
  ScreenViewStatus status = ScreenViewText::stopped;
  // Peers whose view lane is up.
  PeerSet connected;
};

// Application sharing: what this computer offers and what peers offer.
struct AppsState {
  // Whether this computer can share its applications.
  AppsSharing sharing = AppsSharing::available;
  // Peers whose application link (their view lane) is up.
  PeerSet connected;
  // Each peer's shareable applications as it last sent them.
  PeerMap<std::vector<RemoteApplication>> catalogues;
  // Each peer's status line of its shared applications.
  PeerMap<AppsStatus> status;
};

// Keep-awake, closed-lid protection and the peers' screen environments.
struct PresenceState {
  PeerMap<KeepAwakeState> peerAwakeStates;
  PeerSet awakeConfirmed;
  PeerMap<ScreenEnvironment> peerScreenEnvironment;
  // This device's own keep-awake setting (its published state's `enabled`)
  // and whether its keep-awake assertions are held now.
  bool keepAwakeEnabled = false;
  bool keepAwakeActive = false;
  // The closed-lid client's status and the helper's registration (absent
  // while unknown).
  ClosedLidKeepAwake::Status closedLidStatus = ClosedLidKeepAwake::Status::off;
  std::optional<ClosedLidKeepAwake::Registration> closedLidRegistration;
};

struct ProximityPublishedState {
  // Estimated presence of each watched peer; no entry counts as unknown.
  PeerMap<ProximityState> peerProximity;
  // The last version-1 advertisement of each watched peer.
  PeerMap<ProximityAdvertisement> peerAdvertisements;
  // This device's Bluetooth readiness as the engine last reported it.
  BluetoothReadiness bluetoothReadiness = BluetoothReadiness::notDetermined;
  // Peers that declared proximity support, peers this device watches, and
  // peers this device advertises for.
  PeerSet capable;
  PeerSet requested;
  PeerSet subscribers;
};

struct LoginState {
  bool enabled = false;
  LoginStatus status = LoginStatus::awaitingInstallation;
};

struct DiagnosticsState {
  bool enabled = false;
  // The peers reporting to this device.
  PeerSet peers;
};

// The state the workspace publishes: what every view renders from, one
// slice per part of the workspace. A plain value; the kernel and the
// features are its only writers (views write through their operations), and
// every change is announced before it is stored (WorkspacePublication).
//
// Per-peer collections are keyed by the peer's device identifier.
struct WorkspaceState {
  using PeerSet = quandrel::PeerSet;
  template <typename T>
  using PeerMap = quandrel::PeerMap<T>;

  WorkspaceConnectionState workspace;
  WorkspaceRulesState rules;
  PairingState pairing;
  PointerState pointer;
  FilesState files;
  ClipboardState clipboard;
  ScreenViewState view;
  AppsState apps;
  PresenceState presence;
  ProximityPublishedState proximity;
  UpdatesState updates;
  PermissionsState permissions;
  LoginState login;
  DiagnosticsState diagnostics;

  // The one error shown in the workspace window's alert.
  std::optional<WorkspaceAlert> error;
};

}  // namespace quandrel
