#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/remote_view_frame.h"
#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/remoteview/remote_view_statistics.h"
#include "engine/remoteview/remote_viewer_presentation.h"
#include "engine/video/video_telemetry.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "runtime/bytes.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/uuid.h"

namespace quandrel {

// The viewing side's frame path: frames of the shown peer go from the view
// coordinator (view and video lanes) to the presentation port, whose
// renderer decodes and draws them, and what the port presented or could not
// decode goes straight back to the coordinator. The remote cursor's mode and
// images of the shown peer go to the port the same way. The owner says which
// peer is shown and hears only what it must know: the first frame of a
// session shown, a frame the port refused, a presented frame and the
// statistics, each for the shown peer.
//
// Nothing reaches the port or the owner while no peer is shown, nor for
// another peer or for a session the coordinator no longer views.
//
// Threads: public members on the main queue, where every report is
// delivered. The coordinator's frames and statistics come on its lane queue
// and hop to the main queue before they touch the port or the owner (how
// long a frame waited for the main queue is measured as "video_main_queue"),
// except the frames of the shown peer that the port takes straight from the
// lane queue (RemoteViewerPresentation::directFrames: a session it already
// presents), while no frame waits for the main queue; its cursor reports
// arrive on the main queue. The port's reports are taken
// on a main-queue turn of their own, so the port is never re-entered from
// its own callback.
//
// Lifetime: made with `make` right after the coordinator, before it starts:
// it takes the coordinator's onFrame, onStatistics, onCursorMode and
// onCursor, and holds the coordinator. The port is held weakly; this object
// sets its onPresented and onDecodeFailure, its owner the other callbacks.
// Queued steps hold this object weakly and do nothing once it is gone.
class RemoteScreenViewing : public std::enable_shared_from_this<RemoteScreenViewing> {
public:
  // Stages marked when a frame reaches the main queue.
  static constexpr std::string_view kMainQueueStage = "video_main_queue";
  static constexpr std::string_view kMainReceivedStage = "main_received";

  // What the frame path runs on; every reference outlives this object.
  struct Services {
    MainQueue& mainQueue;
    // Uptime seconds (`now`) for the frames' wait for the main queue.
    Scheduler& clock;
    VideoTelemetry& telemetry;
  };

  static std::shared_ptr<RemoteScreenViewing> make(std::shared_ptr<RemoteViewCoordinator> coordinator,
                                                   Services services);

  // The port frames are shown in; none (or gone): every frame is refused.
  void setPresentation(const std::shared_ptr<RemoteViewerPresentation>& presentation);
  // The peer whose screen is shown; none: nothing is shown. A change makes
  // the next shown frame count as the first again.
  void setShownPeer(const std::optional<Uuid>& peer);
  const std::optional<Uuid>& shownPeer() const { return shownPeer_; }

  // Reports to the owner, set once after `make`; each may be left unset.
  // The port took a frame of `session`: the first of the session, or the
  // first after a refused one.
  std::function<void(const Uuid& peer, const Uuid& session)> onViewing;
  // The port refused a frame (or there is no port).
  std::function<void(const Uuid& peer)> onInvalidFrame;
  // A frame of the session viewed was presented (the coordinator has heard).
  std::function<void(const Uuid& peer)> onPresented;
  // A closed statistics window of the session viewed.
  std::function<void(const Uuid& peer, const RemoteViewStatistics& statistics)> onStatistics;

private:
  RemoteScreenViewing(std::shared_ptr<RemoteViewCoordinator> coordinator, Services services);
  void wireCoordinator();
  // Runs `step` on the main queue while this object lives.
  void onMain(std::function<void(RemoteScreenViewing&)> step);
  bool isShown(const Uuid& peer) const { return shownPeer_ == peer; }

  // On the lane queue: whether the port took the frame straight away; when
  // not, it waits for the main queue.
  bool showDirectly(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data);
  void frame(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data, double arrival);
  void statistics(const Uuid& peer, const RemoteViewStatistics& statistics);
  void cursorMode(const Uuid& peer, const Uuid& session, bool clientCursor);
  void cursor(const Uuid& peer, const Uuid& session, const RemoteCursorAppearance& appearance);
  void presented(const RemoteViewFrame& frame);
  void decodeFailed(const RemoteViewFrame& frame, bool codecFailure);

  const std::shared_ptr<RemoteViewCoordinator> coordinator_;
  MainQueue& mainQueue_;
  Scheduler& clock_;
  VideoTelemetry& telemetry_;
  std::weak_ptr<RemoteViewerPresentation> presentation_;
  std::optional<Uuid> shownPeer_;
  // The session whose frames the owner heard are shown; reset by a refused
  // frame and by a change of the shown peer.
  std::optional<Uuid> viewingSession_;

  // What the lane queue reads to hand frames to the port directly: the
  // shown peer and the port's DirectFrames as the main queue set them, and
  // the frames posted to the main queue that it has not taken yet.
  std::mutex directLock_;
  std::optional<Uuid> directPeer_;
  RemoteViewerPresentation::DirectFrames directFrames_;
  int waitingFrames_ = 0;
};

}  // namespace quandrel
