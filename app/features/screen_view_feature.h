#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/features/automatic_screen.h"
#include "app/features/screen_handoff.h"
#include "app/workspace_feature.h"
#include "app/workspace_input_services.h"
#include "app/workspace_presence_services.h"
#include "engine/presence/screen_handoff_lifecycle.h"
#include "engine/remoteview/remote_control_focus.h"
#include "engine/remoteview/remote_cursor_capture.h"
#include "engine/remoteview/remote_screen_viewing.h"
#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/remoteview/remote_view_handoff.h"
#include "engine/remoteview/remote_view_stall_watch.h"
#include "engine/remoteview/remote_view_statistics.h"
#include "engine/remoteview/remote_viewer_presentation.h"
#include "engine/video/screen_sharing.h"
#include "engine/video/video_telemetry.h"

namespace quandrel {

// Remote screen viewing in the workspace: the view coordinator on the view
// and video lanes with the capture sources it makes for viewing peers, its
// reports turned into the published `view` slice and handed to the remote
// screen presentation (only for the peer whose screen is shown), the screen
// hand-off that follows the pointer into a peer (shown when its mode or the
// desktop shortcut wants it, recovered after a failed showing, shown and
// hidden automatically as the peer's lid and distance change), and the
// per-peer screen settings.
class ScreenViewFeature final : public WorkspaceFeature, public ScreenHandoff, public AutomaticScreen {
public:
  // Seconds between an applied pointer input of a peer and the sample of
  // this device's cursor for it.
  static constexpr double kCursorSampleDelay = 0.012;
  // The refresh rate asked for while there is no presentation.
  static constexpr double kDefaultRefreshRate = 60;
  // Seconds the line says the picture came back before it shows the
  // view's figures again.
  static constexpr double kResumedShownFor = 3;

  struct Services {
    PeerTransport::Services lane;
    // This screen as peers view it; outgoing sessions capture through it.
    std::shared_ptr<ScreenSharing> sharing;
    // This device's cursor, sampled for peers that draw it themselves.
    std::unique_ptr<RemoteCursorCapture> cursorCapture;
    // Holds the keyboard focus here while a peer is controlled.
    std::unique_ptr<RemoteControlFocus> controlFocus;
    // The pointer's position for the desktop shortcut (CursorControl).
    std::shared_ptr<WorkspaceInputServices> input;
    // The process's video diagnostics; outlives the feature.
    VideoTelemetry& telemetry;
  };

  ScreenViewFeature(WorkspaceContext& context, std::uint16_t port, Services services);
  ~ScreenViewFeature() override;
  // The pointer crossing the desktop shortcut moves; set once by the
  // composition root.
  void setCrossing(PointerCrossing& crossing) { crossing_ = &crossing; }

  // The remote screen presentation, held weakly; frames reach it through the
  // view's frame path, its other two callbacks reach the feature on the
  // main queue.
  void setRemoteViewer(std::weak_ptr<RemoteViewerPresentation> viewer);
  // What the keyboard capture asks, on its own thread, when Escape is pressed
  // while a peer has the pointer: true when the remote screen shown here took
  // it as its own Escape (RemoteViewerPresentation::takeEscapeFromAnyThread).
  std::function<bool()> viewEscape() const;
  // The sampler of this device's cursor: the current appearance when it
  // differs from the one given; none: the desktop's own cursor is sampled.
  std::function<std::optional<RemoteCursorAppearance>(const std::optional<RemoteCursorAppearance>& last)>
      cursorSampler;

  // The remote view coordinator, whose view lane application sharing rides
  // on.
  std::weak_ptr<RemoteViewCoordinator> remoteView() const { return coordinator_; }
  // The peer whose screen is shown, if any.
  std::optional<Uuid> remoteViewPeer() const { return handoff_.viewing(); }
  // Starts viewing a connected peer's screen (`preview`: the cached picture
  // may show while the live view starts); an unconnected peer only sets
  // `error`.
  void requestView(const Uuid& peer, bool preview);
  // Stops viewing `peer`; it stops being the shown peer when it was.
  void stopView(const Uuid& peer);
  // The desktop shortcut of `peer`: jumps into its desktop with its screen
  // shown, or leaves it when it is shown through the shortcut.
  void toggleRemoteDesktop(const Uuid& peer);
  // The presentation ends (the person left it, it timed out or its surface
  // went away): the pointer comes back, the shortcut jump is forgotten, the
  // view stops and the presentation hides.
  void endScreenPresentation(RemoteScreenExitReason reason);
  // Pointer input of `peer` was applied here: this device's cursor is
  // sampled for it a moment later, at most one sample pending per peer.
  void scheduleCursorSample(const Uuid& peer);

  // The per-peer screen settings (save first, then apply).
  void allowScreen(const Uuid& peer, bool allowed);
  void screenQuality(const Uuid& peer, RemoteViewQuality quality);
  void lowLatencyMode(const Uuid& peer, bool on);
  void screenScaling(const Uuid& peer, RemoteScreenScaling scaling);
  void setExcludeSharedAppChildWindows(const Uuid& peer, bool excluded);
  void setSeparateControlFocus(bool separate);
  // Saves the peer's screen hand-off mode; keep-awake, proximity and the
  // screen environment polling follow it.
  void setScreenHandoffMode(const Uuid& peer, ScreenHandoffMode mode);

  // ScreenHandoff
  void controlEntered(const Uuid& peer) override;
  void controlReturned(const Uuid& peer) override;
  void routeLost(const Uuid& peer, bool running, bool controlled) override;
  void timedHandoffEntered(const Uuid& peer) override;
  void timedHandoffReturned(const std::optional<Uuid>& peer) override;
  void presentOn(const DisplayPacket& display) override;
  void desktopShortcutPressed(const Uuid& peer) override { toggleRemoteDesktop(peer); }
  // AutomaticScreen
  void environmentChanged(const Uuid& peer) override { handoff_.recovery().environmentChanged(peer); }
  void reconcile(const Uuid& peer) override;

  void runtimeStarted() override { coordinator_->start(); }
  void rulesApplied(const WorkspaceRules& rules) override;
  void stopped() override;
  void terminating() override { coordinator_->stop(); }
  void maintenance() override;
  void peersChanged(const std::vector<TrustedPeer>& peers) override { coordinator_->updateTrust(peers); }
  void connectionHints(const std::vector<std::pair<TrustedPeer, std::string>>& hosts) override;
  void peerReset(const Uuid& peer) override;
  void accessChanged(const Uuid& peer, const std::optional<WorkspaceAccess>& previous) override;
  void peerForgotten(const Uuid& peer) override;
  void controlChanged(const std::optional<Uuid>& peer) override;
  void displaysChanged() override;

private:
  // The coordinator's reports.
  void viewConnected(const Uuid& peer);
  void viewDisconnected(const Uuid& peer);
  void viewStatusChanged(const RemoteViewReport& report);
  void viewEnded(const Uuid& peer);
  // The frame path's reports about the shown peer.
  void viewShowing(const Uuid& peer, const Uuid& session);
  void viewInvalidFrame(const Uuid& peer);
  void viewPresented(const Uuid& peer);
  void viewStatistics(const Uuid& peer, const RemoteViewStatistics& statistics);
  // The shown view ended: the status line says so, unless it already says
  // why, and its picture is no longer watched.
  void viewFinished();
  // Checks the shown picture for a stall every half second while watched.
  void scheduleStallCheck();
  // The presentation's reports.
  void viewerSystemCursor(bool shown);
  void sampleViewCursor(const Uuid& peer);
  void setRemoteViewPeer(const std::optional<Uuid>& peer);
  std::shared_ptr<RemoteViewerPresentation> viewer() const { return viewer_.lock(); }
  void hideViewer();
  // The presentation matches the current control again: input only while a
  // peer is controlled, else hidden.
  void restoreControlPresentation();
  // Asks a connected peer to pre-warm its capture for this device's view.
  void prepareRemoteView(const Uuid& peer);
  // Hands the peer's scaling and logical size to the presentation.
  void configureScreenPresentation(const Uuid& peer);
  // Begins or ends the remote control focus for the controlled peer and the
  // separate-focus preference.
  void followControlFocus();
  // The peer's access record allows both control and its screen (none
  // known: allowed).
  bool screenAccessible(const Uuid& peer) const;
  // Decides whether the peer's screen is shown now that control entered it,
  // and turns that into view actions.
  void beginScreenHandoff(const Uuid& peer);
  void performViewAction(const RemoteViewHandoffAction& action);
  void clearShortcutJump();
  void toggleFailed(const Uuid& peer, DesktopShortcutStatus status);

  std::shared_ptr<WorkspaceInputServices> input_;
  std::unique_ptr<MainQueueScheduler> scheduler_;
  std::shared_ptr<ScreenSharing> sharing_;
  std::unique_ptr<RemoteCursorCapture> cursorCapture_;
  std::unique_ptr<RemoteControlFocus> controlFocus_;
  std::shared_ptr<RemoteViewCoordinator> coordinator_;
  // Frames of the shown peer, from the coordinator to the presentation.
  std::shared_ptr<RemoteScreenViewing> viewing_;
  // The one cursor sample waiting for each peer.
  std::map<Uuid, std::shared_ptr<WorkItem>> pendingCursorSamples_;
  // Which peer this device controls and whose screen it shows.
  ScreenHandoffLifecycle handoff_;
  // Whether the shown picture keeps coming, its next check, and when it came
  // back last (the line says so a while before the figures return).
  RemoteViewStallWatch stallWatch_;
  std::shared_ptr<WorkItem> stallCheck_;
  std::optional<double> resumedAt_;
  std::weak_ptr<RemoteViewerPresentation> viewer_;
  // The presentation as other threads reach it (viewEscape).
  struct EscapeTarget {
    std::mutex lock;
    std::weak_ptr<RemoteViewerPresentation> viewer;
  };
  std::shared_ptr<EscapeTarget> escapeTarget_ = std::make_shared<EscapeTarget>();
  PointerCrossing* crossing_ = nullptr;
  // The desktop-shortcut jump: its peer, where the pointer returns when it
  // ends, and a token renewed whenever either changes.
  std::optional<Uuid> shortcutScreenPeer_;
  std::optional<Point> shortcutReturnPoint_;
  Uuid shortcutGeneration_ = Uuid::random();
};

}  // namespace quandrel
