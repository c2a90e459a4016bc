#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/diagnostic_snapshot_builder.h"
#include "app/remote_viewer_presentation.h"
#include "engine/remoteview/remote_view_handoff.h"
#include "app/workspace_environment.h"
#include "app/workspace_permissions.h"
#include "app/workspace_state.h"
#include "core/desktop_departure_policy.h"
#include "engine/clipboard/clipboard_transfer_coordinator.h"
#include "engine/files/file_clipboard_monitor.h"
#include "engine/files/file_transfer_coordinator.h"
#include "engine/paste/remote_file_pasteboard.h"
#include "platform/paste_shortcut.h"
#include "engine/diagnostics/paired_diagnostics.h"
#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/peer_store.h"
#include "engine/settings/workspace_preferences.h"
#include "engine/settings/workspace_preferences_store.h"
#include "engine/settings/workspace_runtime_policy.h"
#include "engine/pointer/workspace_pointer_capture.h"
#include "engine/presence/proximity_signal.h"
#include "engine/presence/proximity_signal_formatter.h"
#include "engine/wire/records/proximity_diagnostic_snapshot.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/peer_transport.h"
#include "engine/wire/control_protocol_message.h"
#include "engine/wire/wire_message.h"
#include "platform/folder_opener.h"
#include "platform/folder_chooser.h"
#include "engine/paste/file_manager_paste_destination.h"
#include "runtime/engine_queue.h"
#include "platform/host_info.h"
#include "platform/login_items.h"
#include "platform/pasteboard.h"
#include "platform/service_discovery.h"
#include "engine/wire/workspace_update_state.h"
#include "engine/wire/workspace_update_transactions.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

struct WorkspaceInputEngines;
struct WorkspacePointerEngines;
struct WorkspacePresenceEngines;
struct WorkspaceViewEngines;
struct RemoteViewStatistics;
struct WorkspacePointerTarget;
class WorkspacePointerController;
class KeyboardExperiment;
class PointerHandoffExperiment;
enum class PointerStatusKind;
class UpdateController;
class NativeInputReceiver;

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
  static constexpr std::string_view kMoveToApplications = WorkspacePermissions::kMoveToApplications;
  static constexpr std::string_view kPointerStopped = "Pointer handoff is stopped";
  static constexpr std::string_view kWaitingForPeer = "Waiting for a paired Mac";
  static constexpr std::string_view kPreparingEdges = "Preparing shared workspace edges\u2026";
  static constexpr std::string_view kPeersUnreadable = "Paired-device data could not be read. It has been preserved.";
  static constexpr std::string_view kPreferencesUnreadable =
      "Workspace settings could not be read. They have been preserved and no sharing direction was enabled.";
  static constexpr std::string_view kFallbackComputerName = "This Mac";
  static constexpr std::string_view kInitialPairingName = "Mac";
  // Clipboard lane texts.
  static constexpr std::string_view kClipboardReady = "Clipboard is ready between paired Macs";
  static constexpr std::string_view kClipboardReconnecting = "Waiting for the clipboard channel to reconnect";
  static constexpr std::string_view kClipboardReceived = "Clipboard received from the other Mac";
  static constexpr std::string_view kClipboardPasteFailed = "Clipboard paste failed. Control was released; try again.";

  // Delays of the connection-time requests, in seconds.
  static constexpr double kPointerRequestDelay = 0.15;
  static constexpr double kFirstMetadataRepeat = 2.0;
  static constexpr double kSecondMetadataRepeat = 8.0;
  // Listening housekeeping, in seconds.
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

  // --- keyboard hand-off ---
  // Asks a connected peer for control; once it grants, this machine's
  // keyboard goes to the peer for up to 30 s (`sendingKeys` meanwhile).
  void startKeyboardControl(const Uuid& peer);

  // --- arrangement (workspace_model_arrangement.cpp) ---
  // The name shown for a peer: its custom name, else its record's name,
  // else "the other Mac".
  std::string displayName(const Uuid& peer) const;
  // The peer's effective cell around this device, fitted beside the local
  // displays.
  DevicePlacement placement(const Uuid& peer) const;
  // The user moves a peer to another cell: a peer there swaps with it; both
  // are saved, the routes follow and both peers hear their mirrored cells.
  void move(const Uuid& peer, DevicePlacement target);
  // A peer reports where it sees this device: its mirror is stored the way
  // `move` stores a cell, and nothing is sent back.
  void applyReciprocalPlacement(DevicePlacement placement, const Uuid& peer);
  // This device's main display rectangle in global coordinates (invalid
  // while no display is known).
  DisplayPacket mainDisplay() const;
  // The departure choices of the device inspector; none leaves one as it is.
  void departurePreference(const Uuid& peer, std::optional<bool> hideCursor, std::optional<bool> clearFocus);

  // --- pointer routes and requests (workspace_model_pointer_routes.cpp) ---
  // Asks a connected peer for an input route; 2 s without an answer ends
  // the request and retries with back-off.
  void requestWorkspacePointer(const Uuid& peer);
  void retryWorkspacePointer(const Uuid& peer);
  // Hands the granted routes, rebuilt from the current preferences and
  // displays, to the crossing controller.
  void refreshWorkspacePointer();
  // Asks every connected peer for a route.
  void armAvailablePointer();
  // Asks a peer for a timed pointer hand-off over its edge.
  void startPointer(const Uuid& peer, bool automatic);
  // Moves later peers that share an earlier peer's cell to free cells.
  void ensureUniquePlacements();
  // Registers the saved desktop shortcuts anew (none while `suspended`).
  void refreshDesktopShortcuts(bool suspended);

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

  // --- pairing and peer records (workspace_model_pairing.cpp) ---
  using AuthenticationHandler =
      std::function<void(const ConnectionCard& card, PairingCoordinator::AuthenticatedReply reply)>;
  // The pairing service's authentication callback: accepts the card while
  // `model` lives and calls the reply exactly once, with false when the
  // model is gone.
  static AuthenticationHandler authenticationHandler(std::weak_ptr<WorkspaceModel> model);
  // Stores the device of an authenticated card as a trusted peer with the
  // initial preferences of `activePairingRole` (or refreshes a peer paired
  // before); true when stored. A refusal leaves peers, preferences and both
  // files as they were and says why in `error`.
  bool acceptPairing(const ConnectionCard& card);
  // The role the add-device sheet offers.
  void setPairingRole(PairingRole role);
  // Opens a pairing window offering `pairingRole`.
  void beginPairing();
  // Closes the pairing window and cancels the exchange.
  void endPairing();
  // Cancels an outgoing attempt.
  void cancelPairingRequest();
  // Pairs with the device at a typed address: only a private or link-local
  // IPv4 address, trimmed, used in its canonical form.
  void pair(std::string_view address, std::string pin);
  // Pairs with a nearby device: at its address, or through its service when
  // the browse has not resolved it.
  void pair(const PairingCoordinator::NearbyMac& mac, std::string pin);
  // Removes a paired device from the peer and preference files (both or
  // neither) and from every lane's trust.
  void forget(const TrustedPeer& peer);
  // Stores a typed address as the peer's only host and hands it to the lanes.
  void updateAddress(const TrustedPeer& peer, std::string_view host);
  // Gives each lane every trusted peer's best announced host as its
  // fallback endpoint.
  void applyDirectConnectionHints();

  // --- settings (workspace_model_settings.cpp) ---
  // Each saves first: a failed save leaves file and memory as they were and
  // sets `error`; a saved change is then applied.
  void setShowsMenuBarIcon(bool shown);
  void setDockBehavior(WorkspaceDockBehavior behavior);
  void setBlocksIncomingControl(bool blocks);
  void setSeparateControlFocus(bool separate);
  void renameLocal(std::string_view name);
  void allowControl(const Uuid& peer, bool allowed);
  void rename(const Uuid& peer, std::string_view name);
  void resetSettings(const Uuid& peer);
  void setEdgeHandoff(const Uuid& peer, bool enabled);
  void allowFiles(const Uuid& peer, bool allowed);
  void shareFiles(const Uuid& peer, bool shared);
  void shareClipboard(const Uuid& peer, bool shared);
  void acceptClipboard(const Uuid& peer, bool accepted);
  void setShareOnPaste(const Uuid& peer, bool shared);
  void allowScreen(const Uuid& peer, bool allowed);
  void screenQuality(const Uuid& peer, RemoteViewQuality quality);
  void lowLatencyMode(const Uuid& peer, bool on);
  void screenScaling(const Uuid& peer, RemoteScreenScaling scaling);
  void syncKeyboardLayout(const Uuid& peer, bool on);
  void setExcludeSharedAppChildWindows(const Uuid& peer, bool excluded);
  // The shell re-applies the tray icon and launcher policy; called after the
  // menu-bar icon or launcher preference was saved.
  std::function<void()> presentationPreferencesChanged;

  // --- start at login (workspace_model_login.cpp) ---
  // Registers the login item once per installation and user; afterwards the
  // user's choice stands. Called at the end of construction.
  void configureStartAtLogin();
  // Publishes the login item's state.
  void refreshStartAtLogin();
  // The user's switch.
  void setStartAtLogin(bool on);

  // --- clipboard (workspace_model_clipboard.cpp) ---
  // Asked before a paste goes to a peer that takes the clipboard before a
  // paste: pushes this device's clipboard there when sharing is on and the
  // peer accepts it. `completion` runs once: false at once when the paste
  // may not wait for the clipboard, else on the main queue true once the
  // peer has it (or there was nothing to push), false when it failed (which
  // the clipboard status then says).
  void prepareClipboardPaste(const Uuid& peer, std::function<void(bool ready)> completion);

  // --- permissions (workspace_model_permissions.cpp) ---
  // The grants sharing needs and the operations of the permission window:
  // recheck, refresh, the rows' requests, Continue, dismissal. Their state
  // is published in WorkspaceState; the shell shows the permission window
  // through `permissions().presentation()`.
  WorkspacePermissions& permissions() { return *permissions_; }
  const WorkspacePermissions& permissions() const { return *permissions_; }
  // Whether the program is the active application (none: it counts as
  // active). Set by the shell.
  std::function<bool()> applicationActive;

  // --- diagnostics (workspace_model_diagnostics.cpp) ---
  // The folder of the diagnostics log in the state folder.
  static constexpr std::string_view kDiagnosticsFolder = "Diagnostics";
  // Seconds between two diagnostics ticks while diagnostics run.
  static constexpr double kDiagnosticsInterval = 2.0;
  // The user's switch: on for half an hour, or off (which also ends every
  // peer's lease here); then publishes the state.
  void setDiagnosticsEnabled(bool on);
  // Brings `diagnosticsEnabled`, `diagnosticPeers`, the measurements and the
  // tick timer in line with the exchange; starts a new measurement period.
  void syncDiagnosticsState();
  // Asks a peer to start reporting (only while its control lane is up and
  // its access record grants control; otherwise nothing) or to stop (always).
  void requestPeerDiagnostics(const Uuid& peer, bool enabled);
  // Creates the diagnostics folder (0700) when missing, then shows it in the
  // desktop's file manager; failures are logged only.
  void revealDiagnostics();
  // The exchange, for the views: whether it was switched on here and which
  // peers this machine asks.
  const PairedDiagnostics& diagnostics() const { return *diagnostics_; }
  // --- paste destination (workspace_model_paste.cpp) ---
  // Where a paste of a peer's files goes: asked of the file manager, else of
  // the person through `folderChooser`; made on first use.
  FileManagerPasteDestination& pasteDestination();
  // The chooser the destination falls back on; set by the shell before the
  // first paste (none: a file manager that cannot say ends the paste).
  std::shared_ptr<platform::FolderChooser> folderChooser;
  // The folder the desktop action "Paste from Quandrel" named in a later
  // start (another process's text). Once it opens from "/" without following
  // a link, as a directory, `onPasteFolder` receives it on the main queue;
  // otherwise it is dropped. Logged either way.
  void pasteIntoFolder(const std::filesystem::path& folder);
  // Where the desktop action's checked folders go (the on-demand paste, once
  // wired); unset, they are only logged.
  std::function<void(const std::filesystem::path& folder)> onPasteFolder;

  // --- software update (workspace_model_updates.cpp) ---
  // Texts of `peerUpdateStatus` the model sets itself.
  static constexpr std::string_view kRequestingUpdate = "Requesting update\u2026";
  static constexpr std::string_view kNoCompletion = "No completion received. Check this Mac\u2019s update status.";
  static constexpr std::string_view kUpdatesBlocked = "Updates blocked: control from this Mac is not allowed.";
  static constexpr std::string_view kUpdateManually = "Update this Mac manually once to enable remote updates.";
  static constexpr std::string_view kStoppedWaiting = "Stopped waiting \u00b7 the remote update may still finish";
  // Seconds a request to a peer waits for a finished state.
  static constexpr double kUpdateRequestTimeout = 180.0;
  // The program's update front end, held weakly; the model starts a batch's
  // local install each time it becomes ready.
  void setUpdater(const std::shared_ptr<UpdateController>& updater);
  // The peer is connected, can install on request, has no open request and
  // its access record (absent counts as allowing) allows control.
  bool canUpdateMac(const Uuid& peer) const;
  // Asks the peer to install its available update; the request closes on a
  // finished state, on the peer's return after installing, or after
  // kUpdateRequestTimeout.
  void updateMac(const Uuid& peer);
  // Asks every eligible connected peer at once, then installs here once
  // none is pending. Only while the front end can check.
  void updateAllConnected();
  // Gives up waiting for the peers of a batch before this machine's turn.
  void stopWaitingForUpdates();
  // Asks every connected peer for its update metadata again.
  void refreshUpdateMetadata();

  // --- keep-awake (workspace_model_presence_keep_awake.cpp) ---
  // Texts of keep-awake failures.
  static constexpr std::string_view kKeepAwakeNotChanged =
      "Keep Awake could not be changed. The other Mac's current setting has been restored. Try again.";
  static constexpr std::string_view kKeepAwakeNotSaved = "Keep Awake could not be saved. The previous setting is unchanged.";
  // Seconds a keep-awake edit waits for the peer's answer.
  static constexpr double kKeepAwakeEditTimeout = 5;
  // Seconds without an acknowledgement after which a peer no longer counts
  // as confirming.
  static constexpr double kKeepAwakeConfirmationAge = 45;
  // Changes this device's own setting (`from`/`expected` absent: this
  // device's person). True when the setting now has the value (the peers
  // then hear it); false when the coordinator refused it or the save failed
  // (which `error` says).
  bool changeLocalKeepAwake(bool enabled, const std::optional<Uuid>& from = std::nullopt,
                            const std::optional<Uuid>& expected = std::nullopt);
  // Asks a connected peer to change its own setting (one edit per peer at a
  // time); the peer's answer or kKeepAwakeEditTimeout resolves it.
  void editRemoteKeepAwake(const Uuid& peer, bool value, bool user);
  // The value a peer's keep-awake toggle shows.
  bool remoteKeepsAwake(const Uuid& peer) const;
  // Sends a connected peer a refresh request (while listening).
  void refreshKeepAwake(const Uuid& peer);
  // The closed-lid claims in force: the stored claims of paired peers that
  // may control this device and view its screen; none while incoming
  // control is blocked.
  std::set<Uuid> automaticLidClaimPeers() const;
  // Hands the peers that are connected and may view this screen to the
  // keep-awake coordinator.
  void updateClosedLidCandidates();
  // Offers the power helper's set-up once per run when a claim needs it.
  void suggestClosedLidSetupIfNeeded();
  // Starts the power helper's approval (on the next turn of the main queue).
  void allowClosedLidHelper();
  // `report` with this device's keep-awake and closed-lid fields filled in.
  ScreenEnvironment reportedScreenEnvironment(const ScreenEnvironment& report) const;
  // Brings the workspace window forward for the closed-lid set-up.
  std::function<void()> onClosedLidSetupSuggested;

  // --- proximity (workspace_model_presence_proximity.cpp) ---
  static constexpr std::string_view kProximityWaiting = "Proximity: waiting for a Bluetooth signal";
  static constexpr std::string_view kProximityNearby = "Bluetooth: nearby (estimated)";
  static constexpr std::string_view kProximityAway = "Bluetooth: away (estimated)";
  static constexpr std::string_view kProximityThresholds = "Nearby \u2265 %.0f dBm \u00b7 Away \u2264 %.0f dBm";
  static constexpr std::string_view kRemoteBluetoothUnknown =
      "Bluetooth status unavailable. Connect and update Quandrel on this Mac.";
  static constexpr std::string_view kRemoteBluetoothOff = "Turn on Bluetooth on %@.";
  static constexpr std::string_view kRemoteBluetoothDenied = "Allow Quandrel in Bluetooth settings on %@.";
  static constexpr std::string_view kRemoteBluetoothPrompt = "Allow the Bluetooth prompt on %@.";
  static constexpr std::string_view kCalibrationMeasuring = "Measuring nearby signal\u2026";
  static constexpr std::string_view kCalibrationSaved = "Nearby calibrated: %.0f dBm";
  static constexpr std::string_view kCalibrationNoSignal =
      "No fresh signal. Keep both Macs nearby with Bluetooth on, then try again.";
  static constexpr std::string_view kCalibrationNotSaved =
      "The nearby calibration could not be saved. The previous thresholds remain active.";
  // Seconds the permission sheet waits for a Bluetooth answer before it
  // comes back on its own.
  static constexpr double kBluetoothSetupFallback = 30;
  // Recomputes the watched peers and the subscribers, sends the resulting
  // requests and placeholders, and updates the engine.
  void refreshProximity();
  // Forgets the peer's proximity state (nothing is sent to it).
  void resetProximity(const Uuid& peer);
  // Control entered `peer`: asks a watchable peer to advertise again and
  // scans once, or asks a not yet capable one for its screen environment.
  void refreshProximityOnControlEntry(const Uuid& peer);
  // Starts a nearby calibration of the peer (unless one runs).
  void calibrateProximity(const Uuid& peer);
  // Asks a watched, connected peer to check its Bluetooth permission.
  void checkRemoteBluetoothPermission(const Uuid& peer);
  // Checks this device's Bluetooth permission (from the permission sheet).
  void checkBluetoothPermission();
  // The inspector's "Scan now": for a connected peer, checks permissions on
  // both sides, rescans and reconciles its screen.
  void scanProximity(const Uuid& peer);
  // Texts and flags of a peer's proximity section.
  std::string proximityStatus(const Uuid& peer) const;
  std::string proximityThresholdStatus(const Uuid& peer) const;
  std::string remoteBluetoothStatus(const Uuid& peer) const;
  bool bluetoothNeedsAttention(const Uuid& peer) const;
  // The peer's proximity diagnostics (made on first use, kept for the life
  // of the model). Changes to it are announced like published state.
  ProximityDiagnostics& proximityDiagnostics(const Uuid& peer);
  // The peer's proximity facts for a diagnostic report.
  ProximityDiagnosticSnapshot proximityDiagnosticSnapshot(const Uuid& peer) const;
  // Saves the peer's screen hand-off mode; keep-awake, proximity and the
  // screen environment polling follow it.
  void setScreenHandoffMode(const Uuid& peer, ScreenHandoffMode mode);

  // --- files (workspace_model_files.cpp) ---
  // The folder of push transfers in the state directory.
  static constexpr std::string_view kTransfersFolder = "Transfers";
  // File lane texts.
  static constexpr std::string_view kFilesReady = "Files are ready to copy between paired Macs";
  static constexpr std::string_view kFilesReconnecting = "Waiting for the file channel to reconnect";
  static constexpr std::string_view kPushedFilesReady =
      "Files are ready in this Mac's clipboard \u2014 paste them in Finder";
  static constexpr std::string_view kCopyComplete = "Copy complete.";
  // The name a progress panel shows for a peer that is not paired.
  static constexpr std::string_view kUnknownPeerName = "Mac";
  // A transfer's progress for its panel with the peer's name, on the main
  // queue one turn after the engine's report.
  std::function<void(const FileTransferProgress& progress, const std::string& peerName)> onFileProgress;
  // A paste of a peer's files that could not start, as the text to show; main queue.
  std::function<void(const std::string& text)> onPasteError;
  // The panel's answers: the person's choice about existing items, and cancel.
  void resolveFileConflict(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice);
  void cancelFileTransfer(const Uuid& transfer, const Uuid& peer);
  // The desktop action's folder, already opened without following a link:
  // pulls the peer's current offer there, or shows why it cannot.
  void pasteFromDesktopAction(const std::filesystem::path& folder);

  // --- remote screen (workspace_model_view.cpp) ---
  // Texts of `viewStatus` the model sets itself.
  static constexpr std::string_view kViewReady = "Remote screen is ready for pointer handoff";
  static constexpr std::string_view kViewing = "Viewing the other Mac";
  static constexpr std::string_view kInvalidViewFrame = "The other Mac sent an invalid view frame";
  static constexpr std::string_view kViewStatistics =
      "Viewing the other Mac \u2014 %@ \u2022 %.0f fps \u2022 %.1f Mbps \u2022 %@";
  static constexpr std::string_view kConnectBeforeView = "Connect both Macs before starting remote view.";
  // Texts of a peer's desktop shortcut status.
  static constexpr std::string_view kDesktopUnavailable =
      "Remote desktop is unavailable. Check the connection, permissions and Pause Handoff setting.";
  static constexpr std::string_view kDesktopShortcutBusy =
      "Release held keys or mouse buttons and try the desktop shortcut again.";
  // Seconds between an applied pointer input of a peer and the sample of
  // this device's cursor for it.
  static constexpr double kCursorSampleDelay = 0.012;
  // The refresh rate asked for while there is no presentation.
  static constexpr double kDefaultRefreshRate = 60;
  // The remote screen presentation, held weakly; its four callbacks are
  // wired here and reach the model on the main queue.
  void setRemoteViewer(std::weak_ptr<RemoteViewerPresentation> viewer);
  // The peer whose screen is shown, if any.
  std::optional<Uuid> remoteViewPeer() const;
  // Starts viewing a connected peer's screen (`preview`: the cached picture
  // may show while the live view starts); an unconnected peer only sets
  // `error`.
  void requestView(const Uuid& peer, bool preview);
  // Stops viewing `peer`; it stops being the shown peer when it was.
  void stopView(const Uuid& peer);
  // The desktop shortcut of `peer`: jumps into its desktop with its screen
  // shown, or leaves it when it is shown through the shortcut.
  void toggleRemoteDesktop(const Uuid& peer);
  // The presentation matches the current control again: input only while a
  // peer is controlled, else hidden.
  void restoreControlPresentation();
  // Pointer input of `peer` was applied here: this device's cursor is
  // sampled for it a moment later, at most one sample pending per peer.
  void scheduleCursorSample(const Uuid& peer);
  // Asks a connected peer to pre-warm its capture for this device's view.
  void prepareRemoteView(const Uuid& peer);
  // Hands the peer's scaling and logical size to the presentation.
  void configureScreenPresentation(const Uuid& peer);
  // The presentation ends (the person left it, it timed out or its surface
  // went away): the pointer comes back, the shortcut jump is forgotten, the
  // view stops and the presentation hides.
  void endScreenPresentation(RemoteScreenExitReason reason);
  // This device's displays changed.
  void displaysChanged();
  // The sampler of this device's cursor: the current appearance when it
  // differs from the one given; none: the desktop's own cursor is sampled.
  std::function<std::optional<RemoteCursorAppearance>(const std::optional<RemoteCursorAppearance>& last)>
      cursorSampler;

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
  void buildDeparturePresentation();
  void restoreDeparture(const std::optional<Uuid>& peer);
  void buildPresence();

  // --- presence (workspace_model_presence*.cpp) ---
  void wirePresenceCallbacks();
  // Copies the engines' keep-awake and closed-lid state into the published
  // state when it differs.
  void publishPresence();
  // Engine callbacks.
  void keepAwakeChanged();
  void automaticLidProtectionChanged(bool wanted);
  void closedLidChanged();
  void localEnvironmentChanged(const ScreenEnvironment& report);
  void requestScreenEnvironment(const Uuid& peer);
  void proximitySignalChanged(const Uuid& peer, const std::optional<ProximitySignal>& signal);
  void calibrationFinished(const Uuid& peer, std::optional<double> baseline);
  void proximityChanged(const Uuid& peer, ProximityState state, std::optional<double> rssi);
  void advertisementChanged(const ProximityAdvertisement& advertisement);
  void bluetoothReadinessChanged(BluetoothReadiness readiness);
  // The model's life cycle as presence sees it.
  void presenceListening();
  void presenceRuntimeStarted();
  void presenceRulesApplied(const std::vector<std::pair<Uuid, WorkspaceRuntimePolicy>>& policies);
  void presenceStopped();
  void presenceMaintenance();
  void presenceConnected(const Uuid& peer);
  void presenceClosed(const Uuid& peer);
  void presenceForgot(const Uuid& peer);
  void presenceNetworkChanged();
  void presenceControlChanged(const std::optional<Uuid>& peer);
  void presenceTerminating();
  void addKeepAwakeState(WireMessage& message) const;
  // Messages.
  void receiveKeepAwakeRequest(const Uuid& peer, const WireMessage& message);
  void receiveKeepAwakeState(const Uuid& peer, const WireMessage& message);
  void receiveKeepAwakeAcknowledgement(const Uuid& peer, const WireMessage& message);
  void receiveAutomaticLidKeepAwake(const Uuid& peer, bool enabled);
  void sendKeepAwakeState(const Uuid& peer, const std::optional<Uuid>& token, std::optional<bool> accepted);
  void broadcastKeepAwakeState();
  void keepAwakeEditTimedOut(const Uuid& peer, const Uuid& token, const std::optional<Uuid>& epoch);
  void mirrorKeepAwake(const Uuid& peer, bool manual);
  // Save-then-adopt with `failure` as the error text; false when not saved.
  bool savePresencePreferences(const std::function<void(WorkspacePreferences&)>& edit, std::string_view failure);
  void receiveScreenEnvironment(const Uuid& peer, const WireMessage& message);
  void answerScreenEnvironmentRequest(const Uuid& peer);
  void startScreenEnvironmentReading();
  void screenEnvironmentRead(std::uint64_t generation, const ScreenEnvironment& report);
  void sendScreenEnvironment(const Uuid& peer, const ScreenEnvironment& report);
  void receiveProximityRequest(const Uuid& peer, const WireMessage& message);
  void receiveProximityAdvertisement(const Uuid& peer, const WireMessage& message);
  void receiveProximityCheckPermission(const Uuid& peer);
  void receiveProximityMovement(const Uuid& peer, const WireMessage& message);
  void sendProximityAdvertisement(const ProximityAdvertisement& advertisement, const Uuid& peer);
  void sendProximityRequest(const Uuid& peer, bool enabled);
  bool proximityWatchable(const Uuid& peer, bool needsCapability) const;
  // The automatic showing or hiding of a controlled peer's screen joins the
  // remote view here.
  void reconcileAutomaticScreen(const Uuid& peer);
  // The request loop polls the controlled peer while its mode uses the
  // screen environment.
  void updateScreenEnvironmentTarget();
  // The peer's last reported screen environment and proximity (unknown
  // when none).
  std::optional<ScreenEnvironment> knownScreenEnvironment(const Uuid& peer) const;
  ProximityState knownProximity(const Uuid& peer) const;
  std::optional<Uuid> remoteEpoch(const Uuid& peer) const;

  // --- remote screen (workspace_model_view.cpp) ---
  void viewConnected(const Uuid& peer);
  void viewDisconnected(const Uuid& peer);
  void viewStatusChanged(const std::string& text);
  void viewEnded(const Uuid& peer);
  void viewCursorMode(const Uuid& peer, const Uuid& session, bool clientCursor);
  void viewCursor(const Uuid& peer, const Uuid& session, const RemoteCursorAppearance& cursor);
  void viewFrame(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data, double arrival);
  void viewStatistics(const Uuid& peer, const RemoteViewStatistics& statistics);
  void viewerPresented(const RemoteViewFrame& frame);
  void viewerDecodeFailed(const RemoteViewFrame& frame, bool codecFailure);
  void viewerSystemCursor(bool shown);
  // The coordinator's viewer-side reports and cursor publishing.
  void reportPresented(const Uuid& peer, const RemoteViewFrame& frame);
  void reportDecoderFailed(const Uuid& peer, const RemoteViewFrame& frame, bool codecFailure);
  bool viewNeedsCursorSample(const Uuid& peer) const;
  void sampleViewCursor(const Uuid& peer);
  void setRemoteViewPeer(const std::optional<Uuid>& peer);
  // Performs one step of the hand-off's view actions.
  void performViewAction(const RemoteViewHandoffAction& action);
  void hideViewer();
  // The peer's settings were reset: a presentation or view of its screen
  // ends, its preview goes and its hand-off retries start afresh.
  void resetScreenPresentation(const Uuid& peer);
  void viewRulesApplied(const std::vector<std::pair<Uuid, WorkspaceRuntimePolicy>>& policies);
  void viewStarted();
  void viewStopped();
  // The peer's access record allows both control and its screen (none
  // known: allowed).
  bool screenAccessible(const Uuid& peer) const;
  std::shared_ptr<RemoteViewerPresentation> viewer() const { return viewer_.lock(); }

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
  // Software update messages (workspace_model_updates.cpp).
  bool updaterReady() const;
  void startLocalBatchUpdateIfReady();
  void installForPeer(const Uuid& peer, const Uuid& token);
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

  // --- input engines and routes (workspace_model_input.cpp) ---
  void receiverBeforeEntry(std::function<void()> continuation);
  void receiverLayoutResult(const Uuid& peer, const Uuid& lease, bool applied);
  void receiverEntered(const Uuid& peer);
  void receiverDeparted(const Uuid& peer, DesktopDeparturePolicy policy);
  void receiverPolicyChanged(const Uuid& peer, DesktopDeparturePolicy policy);
  void receiverLeaseEnded(const Uuid& peer, const Uuid& lease);
  void localLayoutChanged(const std::string& id);
  void wireRealtimeInput();
  bool dispatchInputRoute(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted);
  // Hands a route message to `receiver`; any thread. Its replies reach the
  // model on `main` (`timed`: the peer may ask for applied-input times).
  static void receiveRoute(NativeInputReceiver& receiver, std::weak_ptr<WorkspaceModel> model, MainQueue& main,
                           const Uuid& peer, const WireMessage& message, const Uuid& epoch, bool timed);
  // Sends `message` while `peer` is still on connection `epoch`.
  void replyWhileCurrent(const Uuid& peer, const Uuid& epoch, WireMessage message);
  // The input engines hear of connections, authorization and pauses.
  void inputConnected(const Uuid& peer, const Uuid& epoch);
  void inputClosed(const Uuid& peer);
  void inputAuthorized(const WorkspaceState::PeerSet& receiving);
  void inputStopped(bool preservingConnections);
  // --- control requests and the pointer engines (workspace_model_pointer.cpp) ---
  void buildPointer();
  WorkspacePointerCaptureFactory captureFactory();
  // A route acknowledgement of the lane's real-time path, handed to the
  // engines it belongs to; false for any other kind. Any thread.
  static bool routeAcknowledgement(const std::weak_ptr<WorkspacePointerController>& controller,
                                   const std::weak_ptr<KeyboardExperiment>& keyboard,
                                   const std::weak_ptr<PointerHandoffExperiment>& handoff, const Uuid& peer,
                                   const WireMessage& message);
  void buildTimedPointer();
  void watchLocalDisplays();
  // Re-reads this device's displays; a changed list is published and handed
  // to the routes and the peers.
  void refreshLocalDisplayLayout(ScreenEnvironment::Lid lid);
  void answerControlRequest(const Uuid& peer, const WireMessage& message, const Uuid& epoch, WireCommand command);
  void controlGranted(const Uuid& peer, const WireMessage& message);
  bool grantWorkspacePointer(const Uuid& peer, const WireMessage& message);
  void grantPendingControl(const Uuid& peer, const WireMessage& message);
  void startTimedPointer(const Uuid& peer, const Uuid& lease, HandoffEdge edge, const DisplayPacket& target);
  void sendCursorProbe(const Uuid& peer, const Uuid& lease, const DisplayPacket& display);
  void refuseControl(const Uuid& peer, const Uuid& lease);
  void controlDenied(const Uuid& peer, const Uuid& lease);
  void sendControlEnd(const Uuid& peer, const Uuid& lease);
  void setPointerStatus(std::string text, PointerStatusKind kind);
  // Hand-off and crossing callbacks.
  void keyboardStopped();
  void timedPointerActivated();
  void timedPointerReturned();
  void timedPointerStopped();
  void scheduleHandoffRestart(const Uuid& peer);
  void endFailedTimedPointer(const Uuid& peer, const Uuid& lease);
  void crossingPresentationDisplay(const DisplayPacket& display);
  void crossingActivated(const Uuid& peer);
  void crossingReturned(const Uuid& peer);
  void crossingTargetLost(const Uuid& peer);
  void crossingTargetReady(const Uuid& peer, const Uuid& lease);
  void clearShortcutJump();
  // Decides whether the peer's screen is shown now that the pointer entered
  // it, and turns that into view actions.
  void beginScreenHandoff(const Uuid& peer);
  // Sets the peer this device controls (none ends remote control).
  void setRemoteControlPeer(std::optional<Uuid> peer);
  // Begins or ends the remote control focus for the controlled peer and the
  // separate-focus preference.
  void followControlFocus();
  // Fills the departure fields of an outgoing message from the peer's
  // preferences.
  void addDeparturePreferences(WireMessage& message, const Uuid& peer) const;
  // The recorded route of a peer, if any.
  const WorkspacePointerTarget* workspaceTarget(const Uuid& peer) const;
  // Arrangement helpers (workspace_model_arrangement.cpp).
  bool storePlacements(const Uuid& peer, DevicePlacement target, std::string_view failure,
                       std::optional<Uuid>& occupant);
  // Drops the pending request and route of a peer that withdrew control.
  void pointerAccessChanged(const Uuid& peer, bool allowedBefore);
  // This device may capture its input for a peer.
  bool captureAuthorized() const;
  void pointerConnected(const Uuid& peer);
  void pointerClosed(const Uuid& peer);
  void pointerStopped();
  // Route messages of the controlling side.
  void pointerEntryAcknowledged(const Uuid& peer, const WireMessage& message);
  void pointerHeartbeatAcknowledged(const Uuid& peer, const WireMessage& message);
  void pointerRouteEnded(const Uuid& peer, const Uuid& lease);
  void pointerLayoutStatus(const Uuid& peer, const WireMessage& message);
  // Hands the local keyboard layout and the peers that follow it to the
  // engines.
  void refreshKeyboardLayout();

  // --- clipboard (workspace_model_clipboard.cpp) ---
  void clipboardConnected(const Uuid& peer);
  void clipboardDisconnected(const Uuid& peer);
  void clipboardStatusChanged(const std::string& text);
  void clipboardPublished(const Uuid& peer, const std::set<ClipboardKind>& kinds);
  void applyClipboardPolicy(const Uuid& peer, const WorkspaceRuntimePolicy& policy);
  // --- files (workspace_model_files.cpp) ---
  PeerTransport::Services laneServices();
  void buildFileClipboard();
  void fileConnected(const Uuid& peer);
  void fileDisconnected(const Uuid& peer);
  void fileStatusChanged(const std::string& text);
  void fileProgress(const FileTransferProgress& progress);
  void pushedFilesReady(const Uuid& peer, const std::vector<std::filesystem::path>& items);
  void peerFileOffer(const Uuid& peer, const std::optional<Uuid>& offer,
                     const std::optional<ClipboardSourceRevision>& revision);
  void filesPasted(const Uuid& peer, const std::vector<std::string>& items);
  void pasteOffer(const Uuid& peer, const Uuid& offer, const std::string& folder);
  void pasteFailed(const std::string& text);
  void filesCopied(const std::vector<std::string>& urls, const ClipboardSourceRevision& revision);
  void copiedFilesGone();
  void applyFilePolicy(const Uuid& peer, const WorkspaceRuntimePolicy& policy);
  void applyFileClipboard(const std::vector<std::pair<Uuid, WorkspaceRuntimePolicy>>& policies);

  // --- listening (workspace_model_listening.cpp) ---
  void startRuntime();
  void scheduleMaintenance();
  void waitForPermissions();
  void stopEngines();
  void maintenanceTick();
  void cancelTimers();
  bool requiredPermissionsGranted() const;
  // Whether this device can apply a peer's input now.
  bool canReceiveInput() const;

  // --- permissions (workspace_model_permissions.cpp) ---
  void buildPermissions();
  void presentPermissionsAtStart();
  void mirrorPermissions(const WorkspacePermissions::State& published);

  // --- diagnostics (workspace_model_diagnostics.cpp) ---
  bool diagnosticsMayActivate(const Uuid& peer) const;
  void diagnosticsAuthorizationChanged();
  // A peer's new access record: a withdrawn grant stops asking it; a grant
  // asks it when the user defaults name it.
  void diagnosticsAccessChanged(const Uuid& peer, const WorkspaceAccess& access);
  std::set<Uuid> defaultDiagnosticsPeers() const;
  void applyDiagnosticsDefaults();
  std::vector<Uuid> diagnosticPeerOrder() const;
  void scheduleDiagnosticsTick();
  void updateDiagnostics();
  void armDiagnosticMeasurements(const std::map<Uuid, double>& deadlines);
  void collectInputDiagnostics(std::function<void(std::map<Uuid, InputDiagnosticSnapshot>)> completion);
  void startInputCollection();

  // --- pairing and peer records (workspace_model_pairing.cpp) ---
  void wirePairing();
  void pairingNearbyChanged(const std::vector<PairingCoordinator::NearbyMac>& nearby);
  void pairingPINChanged(const std::optional<std::string>& pin);
  void pairingStatusChanged(const std::string& status);
  void pairingBusyChanged(bool busy);
  void pairingCompleted(const Uuid& peer);
  bool storeAcceptedCard(const ConnectionCard& card);
  // The cell the peer occupies around this device.
  DevicePlacement effectivePlacement(const Uuid& peer) const;
  DevicePlacement firstFreeCell() const;
  // Writes `peers` to the peer file; throws the store's error.
  void savePeers(const std::vector<TrustedPeer>& peers) const;

  // --- settings (workspace_model_settings.cpp) ---
  // The initial texts of the published state in the active language.
  void localizeInitialTexts();
  // Save-then-apply: `edit` changes one field of a copy of the preferences,
  // the copy is saved and adopted; false (nothing changed, `error` set) when
  // the save fails.
  bool savePreferences(const std::function<void(WorkspacePreferences&)>& edit);
  bool savePeerPreferences(const Uuid& peer, const std::function<void(PeerPreferences&)>& edit);
  // Announces, then stores the saved preferences.
  void adoptPreferences(WorkspacePreferences preferences);
  bool isPaired(const Uuid& peer) const;

  // --- start at login (workspace_model_login.cpp) ---
  void buildLoginItems();
  void publishStartAtLogin(platform::LoginItems::Status status);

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
  // Null when the platform has no login items.
  std::unique_ptr<platform::LoginItems> loginItems_;
  std::unique_ptr<WorkspaceInputEngines> input_;
  std::unique_ptr<WorkspacePointerEngines> pointer_;
  // Keep-awake, closed-lid protection, screen environment and proximity.
  std::unique_ptr<WorkspacePresenceEngines> presence_;
  // Clipboard sharing; none without a desktop pasteboard.
  std::unique_ptr<platform::Pasteboard> pasteboard_;
  std::unique_ptr<PasteboardAccess> pasteboardAccess_;
  std::shared_ptr<PasteboardObserver> pasteboardObserver_;
  std::shared_ptr<ClipboardTransferCoordinator> clipboard_;
  // File transfer and on-demand paste; the file clipboard needs the pasteboard.
  std::shared_ptr<FileTransferCoordinator> files_;
  std::shared_ptr<FileClipboardMonitor> fileClipboard_;
  std::unique_ptr<platform::PasteShortcut> pasteShortcut_;
  std::shared_ptr<RemoteFilePasteboard> remoteFilePasteboard_;
  WorkspaceUpdateTransactions updateTransactions_;
  // Diagnostics: the exchange (made first, never replaced), the opener of
  // its folder (null without a desktop), the tick timer while they run, and
  // the input measurements of the current period.
  std::unique_ptr<PairedDiagnostics> diagnostics_;
  std::unique_ptr<platform::FolderOpener> folderOpener_;
  std::shared_ptr<WorkItem> diagnosticsTimer_;
  Uuid inputDiagnosticGeneration_ = Uuid::random();
  std::map<Uuid, InputDiagnosticSnapshot> inputDiagnosticSnapshots_;
  bool inputDiagnosticCollecting_ = false;
  double inputDiagnosticCollectedAt_ = 0;
  std::optional<double> inputDiagnosticTickAt_;
  std::weak_ptr<UpdateController> updater_;
  // Paste destination: its queue, then the destination, made on first use.
  std::unique_ptr<EngineQueue> pasteDestinationQueue_;
  std::shared_ptr<FileManagerPasteDestination> pasteDestination_;

  // Bookkeeping of the published state.
  WorkspacePreferences preferences_;
  // The epoch of each connected peer's current control connection.
  std::map<Uuid, Uuid> remoteEpochs_;
  // The access record last sent to each peer.
  std::map<Uuid, WorkspaceAccess> sentAccess_;
  // The role of the pairing window opened last.
  PairingRole activePairingRole_ = PairingRole::equal;
  bool runtimeStarted_ = false;
  // The permission operations and what they run on (made by
  // `buildPermissions`, never replaced).
  std::unique_ptr<platform::NativePermissionCheck> permissionCheck_;
  std::unique_ptr<platform::ServiceDiscovery> privacyDiscovery_;
  std::shared_ptr<WorkspacePermissions> permissions_;
  std::shared_ptr<WorkItem> maintenanceTimer_;
  // Remote screen viewing (null until built) and its presentation.
  std::unique_ptr<WorkspaceViewEngines> view_;
  std::weak_ptr<RemoteViewerPresentation> viewer_;
};

}  // namespace quandrel
