#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QObject>
#include <QRect>
#include <QString>

#include "engine/pointer/cursor_visibility_guard.h"
#include "engine/remoteview/remote_screen_preview_cache.h"
#include "engine/remoteview/remote_viewer_presentation.h"
#include "engine/video/video_telemetry.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "viewer/ui/remote_screen_panel.h"
#include "viewer/ui/remote_viewer_content_view.h"

namespace quandrel {

// The full-screen presentation of a paired machine's screen on one local
// display: one panel (RemoteScreenPanel) with its content view, made once per
// process.
//
// States: hidden (panel unmapped, sessions clear); waiting (frames of the
// pending session are drawn into the mapped, still transparent panel, a 2 s
// time-out armed per new session); presenting (the panel in front for the
// first session whose frame was really drawn, or for a cached preview);
// input-only (see-through panel in front taking the pointer and keys, system
// cursor hidden). The owner is asked to end the presentation by Escape while
// the panel is presented (`user`; an Escape from the keyboard held for a
// peer, `takeEscapeFromAnyThread`, while it is waiting too: a desktop without
// a compositing manager shows the waiting panel), by the time-out
// (`presentationTimeout`) and when the panel cannot be seen 150 ms after it
// was presented (`unavailableSurface`); the owner then calls `hide()`.
//
// GUI thread only; callbacks are delivered there. Timers run on `clock` and
// hop to `mainQueue`; they hold the controller weakly.
class RemoteViewerWindowController final : public RemoteViewerPresentation,
                                           public std::enable_shared_from_this<RemoteViewerWindowController> {
public:
  static constexpr double kPresentationTimeout = 2.0;
  static constexpr double kVisibilityCheckDelay = 0.150;
  // Logged when the visibility check fails.
  static constexpr const char* kUnavailableMessage =
      "Remote screen unavailable in active Space; returning input locally";

  struct Dependencies {
    MainQueue& mainQueue;
    Scheduler& clock;
    // The process's video diagnostics: the window marks when a session
    // became visible, its renderer the decode and display times.
    VideoTelemetry& telemetry;
    // Makes the video decoder of the content view (called once).
    std::function<std::unique_ptr<RemoteFrameDecoder>()> makeDecoder;
    // Hides the system cursor (true when hidden) and shows it again.
    std::function<bool()> hideCursor;
    std::function<void()> showCursor;
    std::optional<RemoteVideoView::Backend> backend;
  };

  static std::shared_ptr<RemoteViewerWindowController> make(Dependencies dependencies);
  ~RemoteViewerWindowController() override;
  RemoteViewerWindowController(const RemoteViewerWindowController&) = delete;
  RemoteViewerWindowController& operator=(const RemoteViewerWindowController&) = delete;

  bool show(const RemoteViewFrame& frame, const Bytes& data) override;
  void hide() override;
  void showInputOnly() override;
  void setPresentationDisplay(const DisplayPacket& display) override;
  void preparePreview(const Uuid& peer, bool displayCachedImage) override;
  void discardPreview(const Uuid& peer) override;
  double presentationRefreshRate() const override;
  void setClientCursor(bool enabled, const std::optional<Uuid>& session) override;
  void setCursorAppearance(const RemoteCursorAppearance& appearance, const Uuid& session) override;
  std::optional<Uuid> presentedSession() const override { return presentedSession_; }
  bool takeEscapeFromAnyThread() override;
  // Takes the frames of the session presented while the panel shows its
  // picture, from the second frame after the first one was drawn on.
  DirectFrames directFrames() override;

  // After a change of the local displays: moves a shown panel onto the
  // presentation display. The controller also runs it by itself whenever a
  // screen comes, goes or changes its geometry.
  void refreshPresentationFrame();
  // The scaling and the remote display's logical size, for the content view.
  void configurePresentation(RemoteScreenScaling scaling, const std::optional<RemoteLogicalSize>& logicalSize) override;

  // The screen frame the panel covers: the chosen display by name, else the
  // screen with the chosen bounds, else the first screen; empty without one.
  QRect presentationFrame() const;

  RemoteScreenPanel& window() { return *window_; }
  RemoteViewerContentView& contentView() { return *contentView_; }
  bool isInputOnly() const { return inputOnly_; }
  bool systemCursorPresented() const { return systemCursorPresented_; }
  const RemoteScreenPreviewCache& previews() const { return previews_; }

private:
  explicit RemoteViewerWindowController(Dependencies dependencies);
  void install();
  // Moves a shown panel whenever screens come, go or change their geometry.
  void followScreens();
  void after(double seconds, std::function<void(RemoteViewerWindowController&)> step);
  void contentReady(const Uuid& session);
  void present(const Uuid& session);
  void presentationTimedOut(const Uuid& session);
  void checkVisibility(const Uuid& token);
  void reportSystemCursor(bool presented);
  void savePreview();
  bool escapePressed();
  void placePanel(bool repaint);
  // Lets frames of `session` go straight to the renderer, or none.
  void takeFramesDirectly(const std::optional<Uuid>& session);

  MainQueue& mainQueue_;
  Scheduler& clock_;
  VideoTelemetry& telemetry_;
  std::unique_ptr<RemoteScreenPanel> window_;
  std::optional<DisplayPacket> presentationBounds_;
  std::optional<QString> presentationDisplay_;
  RemoteViewerContentView* contentView_ = nullptr;  // owned by the panel
  std::unique_ptr<QObject> keyMonitor_;
  CursorVisibilityGuard cursorVisibility_;
  std::optional<Uuid> presentedSession_;
  std::optional<Uuid> pendingSession_;
  bool inputOnly_ = false;
  bool clientCursorEnabled_ = false;
  std::optional<Uuid> cursorSession_;
  bool systemCursorPresented_ = false;
  RemoteScreenPreviewCache previews_{RemoteScreenPreviewCache::kDefaultByteLimit};
  std::optional<Uuid> previewPeer_;
  std::optional<Uuid> presentationCheck_;
  // The panel shows a peer's screen, or is mapped to draw its frames (which
  // a desktop without a compositing manager shows as well), rather than
  // being hidden or the input-only surface: what other threads may read of
  // the panel.
  std::atomic<bool> pictureShown_{false};
  // The session whose frames other threads may hand to the renderer, and
  // the renderer while they may: cleared on the GUI thread before anything
  // else changes what the panel shows.
  struct Direct {
    std::mutex lock;
    std::optional<Uuid> session;
    RemoteVideoRenderer* renderer = nullptr;
  };
  const std::shared_ptr<Direct> direct_ = std::make_shared<Direct>();
};

}  // namespace quandrel
