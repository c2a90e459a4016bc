#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/features/screen_handoff.h"
#include "app/workspace_feature.h"
#include "app/workspace_input_services.h"
#include "engine/input/keyboard_layout_monitor.h"
#include "engine/pointer/desktop_shortcut_registry.h"
#include "engine/pointer/local_display_layout.h"
#include "engine/pointer/workspace_pointer_controller.h"
#include "engine/pointer/workspace_pointer_target.h"
#include "engine/wire/records/device_placement.h"
#include "platform/cursor_presentation.h"
#include "platform/input_tap.h"

namespace quandrel {

// Route requests and hand-off restarts back off alike: 0.25, 0.5, 1, 2 and
// 2 s for the first five retries (`attempt` 0 to 4), then 5 s each.
inline constexpr int kMaximumQuickRetries = 4;
inline constexpr double kSlowRetryDelay = 5.0;
inline double retryDelay(int attempt) {
  if (attempt > kMaximumQuickRetries) return kSlowRetryDelay;
  const double delay = 0.25 * static_cast<double>(1 << attempt);
  return delay < 2.0 ? delay : 2.0;
}

// Pointer crossing, the controlling side: the crossing controller over the
// desktop's input tap and cursor, the route each connected peer grants it
// (asked for on connection, answered within 2 s or retried with back-off,
// dropped when the peer withdraws control), the desktop shortcuts, this
// device's keyboard layout sent along, and the peer this device controls.
class PointerFeature final : public WorkspaceFeature, public PointerCrossing {
public:
  // Delay of the route request after a connection, in seconds.
  static constexpr double kPointerRequestDelay = 0.15;

  // What the crossing is built from and told of.
  struct Links {
    std::shared_ptr<WorkspaceInputServices> input;
    // The one cursor presentation and the one input tap the captures share;
    // none when this desktop cannot hide or move the cursor, or capture.
    std::shared_ptr<platform::CursorPresentation> cursor;
    std::shared_ptr<platform::InputTap> tap;
    DesktopShortcutRegistry::HotKeysFactory hotKeys;
    // The arrangement: a peer's cell, the main display, the local displays
    // (any thread).
    std::function<DevicePlacement(const Uuid& peer)> placement;
    std::function<DisplayPacket()> mainDisplay;
    std::function<std::vector<LocalWorkspaceDisplay>()> displays;
    // The clipboard's preparation of a paste bound for a peer.
    std::function<void(const Uuid& peer, std::function<void(bool ready)> completion)> prepareClipboardPaste;
    // Ends the hiding of this device's cursor for an earlier controller.
    std::function<void()> restoreDeparture;
    // This device's pointer entered a peer: a shared window viewed here
    // gives up the keyboard focus.
    std::function<void()> yieldSharedWindowInput;
  };

  PointerFeature(WorkspaceContext& context, Links links);
  // The remote screen that follows the crossing; set once by the
  // composition root.
  void setScreen(ScreenHandoff& screen) { screen_ = &screen; }
  // What Escape asks while a peer has the pointer (the keyboard capture's
  // `viewEscape`); set before listening starts.
  void setViewEscape(std::function<bool()> escape) { *viewEscape_ = std::move(escape); }

  // Hands the granted routes, rebuilt from the current preferences and
  // displays, to the crossing controller.
  void refreshWorkspacePointer();
  // Registers the saved desktop shortcuts anew (none while `suspended`).
  void refreshDesktopShortcuts(bool suspended);
  // The peer's desktop shortcut (none clears it). Registered before it is
  // saved: a chord another peer, the desktop or another program holds is
  // refused with the peer's shortcut error and nothing is saved; a failed
  // save keeps the saved shortcuts registered as they were.
  void setDesktopShortcut(const std::optional<DesktopShortcut>& shortcut, const Uuid& peer);
  // The departure choices of the device inspector; none leaves one as it
  // is. Saved first; a route's peer hears them.
  void departurePreference(const Uuid& peer, std::optional<bool> hideCursor, std::optional<bool> clearFocus);
  // Saves whether the peer follows this device's keyboard layout.
  void syncKeyboardLayout(const Uuid& peer, bool on);
  // The peer this device controls now, through the crossing.
  std::optional<Uuid> controlledPeer() const { return remoteControlPeer_; }

  // Input latency measurements: their deadlines, and a collection of their
  // snapshots (completion on the main queue; none without a controller).
  void configureInputDiagnostics(const std::map<Uuid, double>& deadlines);
  void collectInputDiagnostics(std::function<void(std::map<Uuid, InputDiagnosticSnapshot>)> completion);
  // The lane's real-time path: route acknowledgements of the crossing,
  // taken on the lane's queue, in order, so the controller's liveness never
  // waits behind the main queue. False for other kinds. Any thread.
  std::function<bool(const Uuid& peer, const WireMessage& message)> realtimeAcknowledgements();

  // PointerCrossing
  bool available() const override { return controller_ != nullptr; }
  void enterDesktop(const Uuid& peer, Point point, std::function<void(bool)> started) override;
  void returnToLocal(const std::optional<Point>& point) override;
  void presentSystemCursor(const Uuid& peer, bool shown) override;
  std::optional<DisplayPacket> routeDisplay(const Uuid& peer) const override;

  void prepare() override;
  void peerConnected(const Uuid& peer, const Uuid& epoch) override;
  void peerClosed(const Uuid& peer) override;
  void peerForgotten(const Uuid& peer) override;
  void peerReset(const Uuid& peer) override;
  void accessChanged(const Uuid& peer, const std::optional<WorkspaceAccess>& previous) override;
  void stopped() override;
  void inputPaused(bool preservingConnections) override;
  void inputResumed() override;
  void displaysChanged() override { refreshWorkspacePointer(); }
  bool receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) override;

  // The granted route to `peer`; null when there is none.
  const WorkspacePointerTarget* workspaceTarget(const Uuid& peer) const;

private:
  WorkspacePointerCaptureFactory captureFactory();
  void requestWorkspacePointer(const Uuid& peer);
  void retryWorkspacePointer(const Uuid& peer);
  void armAvailablePointer();
  void refreshKeyboardLayout();
  bool captureAuthorized() const;
  bool grantWorkspacePointer(const Uuid& peer, const WireMessage& message);
  bool denyWorkspacePointer(const Uuid& peer, const Uuid& lease);
  void routeEnded(const Uuid& peer, const Uuid& lease);
  void layoutStatus(const Uuid& peer, const WireMessage& message);
  // The peer's "workspaceDisplay": a route to it takes a moved or resized
  // main display and keeps its lease.
  void peerDisplayChanged(const Uuid& peer, const WireMessage& message);
  void keyboardCapability(const Uuid& peer, bool supported);
  void localLayoutChanged(const std::string& identifier);
  void setStatus(PointerStatusLine status);
  void pointerStopped();
  void setRemoteControlPeer(const std::optional<Uuid>& peer);
  // Crossing controller reports.
  void crossingPresentationDisplay(const DisplayPacket& display);
  void crossingActivated(const Uuid& peer);
  void crossingReturned(const Uuid& peer);
  void crossingTargetLost(const Uuid& peer);
  void crossingTargetReady(const Uuid& peer, const Uuid& lease);
  void crossingStatus(WorkspacePointerStatus status);
  void emergencyStop();

  Links links_;
  ScreenHandoff* screen_ = nullptr;
  std::unique_ptr<DesktopShortcutRegistry> shortcuts_;
  // Shared with every capture's environment; filled by setViewEscape.
  std::shared_ptr<std::function<bool()>> viewEscape_ = std::make_shared<std::function<bool()>>();
  std::shared_ptr<KeyboardLayoutMonitor> layoutMonitor_;
  // None when this desktop cannot capture input.
  std::shared_ptr<WorkspacePointerController> controller_;

  // Peer to the lease of its "workspacePointerRequest" awaiting an answer.
  std::map<Uuid, Uuid> pendingWorkspacePointer_;
  // Peer to the back-off retries since its last grant or reset.
  std::map<Uuid, int> workspacePointerRetries_;
  // Peers that granted a route, with the target handed to the controller.
  std::map<Uuid, WorkspacePointerTarget> workspaceTargets_;
  // The peer this device controls now, through the crossing controller.
  std::optional<Uuid> remoteControlPeer_;
};

// Fills the departure fields of an outgoing message from the peer's
// preferences.
void addDeparturePreferences(WireMessage& message, const PeerPreferences& preferences);

}  // namespace quandrel
