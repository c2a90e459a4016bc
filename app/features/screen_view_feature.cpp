#include "app/features/screen_view_feature.h"

#include <array>

#include "app/proximity_measurement.h"
#include "engine/presence/automatic_screen_action.h"
#include "engine/remoteview/remote_view_services.h"

namespace quandrel {

namespace {

// Diagnostic lane of a presentation's end, with one value per reason.
constexpr std::uint16_t kPresentationEndLane = 20;

std::int64_t exitValue(RemoteScreenExitReason reason) {
  switch (reason) {
    case RemoteScreenExitReason::user: return 1;
    case RemoteScreenExitReason::presentationTimeout: return 2;
    case RemoteScreenExitReason::unavailableSurface: return 3;
  }
  return 0;
}

}  // namespace

ScreenViewFeature::ScreenViewFeature(WorkspaceContext& context, std::uint16_t port, Services services)
    : WorkspaceFeature(context),
      input_(std::move(services.input)),
      scheduler_(std::make_unique<MainQueueScheduler>(context.clock, context.mainQueue)),
      sharing_(std::move(services.sharing)),
      cursorCapture_(std::move(services.cursorCapture)),
      controlFocus_(std::move(services.controlFocus)),
      handoff_(ScreenHandoffRecovery::make(*scheduler_)) {
  RemoteViewCoordinator::Options options;
  options.listenPort = port;
  options.firstFrameTimeout = RemoteViewCoordinator::kWorkspaceFirstFrameTimeout;
  options.sourceFactory = sharing_->sourceFactory();
  coordinator_ = RemoteViewCoordinator::make(
      context.identity, std::move(options), remoteViewServices(std::move(services.lane), sharing_, services.telemetry));
  auto& view = *coordinator_;
  auto life = this->life();
  auto& main = context.mainQueue;
  // Lane reports are carried to the main queue whatever thread they come on.
  view.onConnected = [life, this, &main](const Uuid& peer) {
    main.async([life, this, peer] {
      if (life.lock()) viewConnected(peer);
    });
  };
  view.onDisconnected = [life, this, &main](const Uuid& peer) {
    main.async([life, this, peer] {
      if (life.lock()) viewDisconnected(peer);
    });
  };
  view.onStatus = [life, this, &main](const RemoteViewReport& report) {
    main.async([life, this, report] {
      if (life.lock()) viewStatusChanged(report);
    });
  };
  view.onViewEnded = weakly(&ScreenViewFeature::viewEnded);
  // Frames, statistics and the remote cursor of the shown peer take the
  // frame path; the feature hears only what it reports.
  viewing_ = RemoteScreenViewing::make(coordinator_,
                                       {.mainQueue = main, .clock = context.clock, .telemetry = services.telemetry});
  viewing_->onViewing = weakly(&ScreenViewFeature::viewShowing);
  viewing_->onInvalidFrame = weakly(&ScreenViewFeature::viewInvalidFrame);
  viewing_->onPresented = weakly(&ScreenViewFeature::viewPresented);
  viewing_->onStatistics = weakly(&ScreenViewFeature::viewStatistics);
  handoff_.recovery().retry = weakly(&ScreenViewFeature::reconcile);
}

ScreenViewFeature::~ScreenViewFeature() {
  for (auto& [peer, sample] : pendingCursorSamples_) sample->cancel();
  viewing_.reset();
  coordinator_.reset();
}

std::function<bool()> ScreenViewFeature::viewEscape() const {
  return [target = escapeTarget_] {
    std::shared_ptr<RemoteViewerPresentation> viewer;
    {
      std::lock_guard guard(target->lock);
      viewer = target->viewer.lock();
    }
    return viewer && viewer->takeEscapeFromAnyThread();
  };
}

void ScreenViewFeature::setRemoteViewer(std::weak_ptr<RemoteViewerPresentation> viewer) {
  viewer_ = std::move(viewer);
  {
    std::lock_guard guard(escapeTarget_->lock);
    escapeTarget_->viewer = viewer_;
  }
  auto presentation = viewer_.lock();
  if (!presentation) return;
  // Frames and what became of them take the frame path.
  viewing_->setPresentation(presentation);
  // The presentation reports on the main queue; each report is taken on a
  // turn of its own, so the presentation never re-enters itself. It may
  // outlive this feature (the program's window goes after the workspace).
  presentation->onSystemCursorPresentationChanged = guarded<bool>(
      [this](bool shown) { nextTurn([this, shown] { viewerSystemCursor(shown); }); });
  presentation->onCloseRequested = guarded<RemoteScreenExitReason>(
      [this](RemoteScreenExitReason reason) { nextTurn([this, reason] { endScreenPresentation(reason); }); });
}

// --- life cycle ---

void ScreenViewFeature::stopped() {
  change([](WorkspaceState& s) { s.view.connected.clear(); });
  handoff_.setControlling(std::nullopt);
  coordinator_->stop();
  for (auto& [peer, sample] : pendingCursorSamples_) sample->cancel();
  pendingCursorSamples_.clear();
  setRemoteViewPeer(std::nullopt);
  sharing_->setPreparationEnabled(false);
  hideViewer();
}

// The coordinator forgets its grants when it stops, so every push grants
// again. Capture is prepared while a connected peer may view this screen.
void ScreenViewFeature::rulesApplied(const WorkspaceRules& rules) {
  bool prepared = false;
  for (const auto& [peer, policy] : rules) {
    coordinator_->allowSharing(peer, policy.shareScreen);
    prepared |= policy.shareScreen && state().workspace.connected.contains(peer);
  }
  sharing_->setPreparationEnabled(prepared);
}

void ScreenViewFeature::maintenance() {
  if (auto controlled = handoff_.controlling()) reconcile(*controlled);
}

void ScreenViewFeature::connectionHints(const std::vector<std::pair<TrustedPeer, std::string>>& hosts) {
  for (const auto& [peer, host] : hosts) coordinator_->setFallbackEndpoint(peer, host);
}

// The peer this device controls: the keyboard focus and the hand-off's
// recovery follow it.
void ScreenViewFeature::controlChanged(const std::optional<Uuid>& peer) {
  handoff_.setControlling(peer);
  followControlFocus();
}

void ScreenViewFeature::displaysChanged() {
  // The presentation follows its display itself.
  for (const auto& peer : state().view.connected) prepareRemoteView(peer);
}

// The peer's settings were reset: a presentation or view of its screen
// ends, its preview goes and its hand-off retries start afresh.
void ScreenViewFeature::peerReset(const Uuid& peer) {
  if (shortcutScreenPeer_ == peer) endScreenPresentation(RemoteScreenExitReason::user);
  if (remoteViewPeer() == peer) {
    stopView(peer);
    restoreControlPresentation();
  }
  if (auto presentation = viewer()) presentation->discardPreview(peer);
  if (handoff_.controlling() == peer) handoff_.recovery().reset();
  prepareRemoteView(peer);
}

// A peer that newly lets this device see its screen is asked to prepare
// its capture; the automatic rule looks again at the peer either way.
void ScreenViewFeature::accessChanged(const Uuid& peer, const std::optional<WorkspaceAccess>& previous) {
  const auto& access = state().workspace.peerAccess;
  const auto found = access.find(peer);
  if (found != access.end() && found->second.screen && !(previous && previous->screen)) prepareRemoteView(peer);
  reconcile(peer);
}

void ScreenViewFeature::peerForgotten(const Uuid& peer) {
  if (shortcutScreenPeer_ == peer) endScreenPresentation(RemoteScreenExitReason::user);
}

// --- the coordinator's reports ---

void ScreenViewFeature::viewConnected(const Uuid& peer) {
  logger().notice("View channel ready peer={}", {pub(peer.toString())});
  change([&](WorkspaceState& s) { s.view.connected.insert(peer); });
  handoff_.recovery().environmentChanged(peer);
  prepareRemoteView(peer);
  reconcile(peer);
  if (!remoteViewPeer()) change([](WorkspaceState& s) { s.view.status = ScreenViewText::ready; });
}

void ScreenViewFeature::viewDisconnected(const Uuid& peer) {
  logger().notice("View channel closed peer={}", {pub(peer.toString())});
  if (auto presentation = viewer()) presentation->discardPreview(peer);
  change([&](WorkspaceState& s) { s.view.connected.erase(peer); });
  if (remoteViewPeer() != peer) return;
  viewFinished();
  setRemoteViewPeer(std::nullopt);
  restoreControlPresentation();
}

void ScreenViewFeature::viewStatusChanged(const RemoteViewReport& report) {
  change([&](WorkspaceState& s) { s.view.status = report; });
}

// The hand-off state is not published by itself: observers hear of the
// change before it is made.
void ScreenViewFeature::viewEnded(const Uuid& peer) {
  if (remoteViewPeer() != peer) return;
  viewFinished();
  announce();
  if (!handoff_.viewEnded(peer)) return;
  viewing_->setShownPeer(std::nullopt);
  restoreControlPresentation();
}

// The statistics, when they came first, already say so. The picture is
// watched from its first frame on.
void ScreenViewFeature::viewShowing(const Uuid&, const Uuid&) {
  if (!stallWatch_.watching()) {
    stallWatch_.started(now());
    scheduleStallCheck();
  } else if (stallWatch_.frame(now())) {
    resumedAt_ = now();
    change([](WorkspaceState& s) { s.view.status = ScreenViewText::pictureResumed; });
    return;
  }
  const auto& status = state().view.status;
  if (status == ScreenViewStatus(ScreenViewText::viewing) || std::holds_alternative<ScreenViewStatistics>(status))
    return;
  change([](WorkspaceState& s) { s.view.status = ScreenViewText::viewing; });
}

void ScreenViewFeature::viewInvalidFrame(const Uuid&) {
  change([](WorkspaceState& s) { s.view.status = ScreenViewText::invalidFrame; });
}

void ScreenViewFeature::viewPresented(const Uuid& peer) {
  handoff_.recovery().presented(peer);
  if (!stallWatch_.frame(now())) return;
  resumedAt_ = now();
  change([](WorkspaceState& s) { s.view.status = ScreenViewText::pictureResumed; });
}

void ScreenViewFeature::scheduleStallCheck() {
  if (stallCheck_) stallCheck_->cancel();
  stallCheck_ = later(RemoteViewStallWatch::kCheckInterval, [this] {
    stallCheck_.reset();
    if (!stallWatch_.watching()) return;
    if (stallWatch_.check(now())) {
      logger().notice("View picture stalled peer={}", {pub(remoteViewPeer() ? remoteViewPeer()->toString() : "")});
      change([](WorkspaceState& s) { s.view.status = ScreenViewText::pictureStopped; });
    }
    scheduleStallCheck();
  });
}

// Only lines that describe a view still running are replaced: one that says
// why it ended (no frame, not granted, the capture's end) stays.
void ScreenViewFeature::viewFinished() {
  stallWatch_.stopped();
  if (stallCheck_) stallCheck_->cancel();
  stallCheck_.reset();
  resumedAt_.reset();
  const auto& status = state().view.status;
  const bool running = std::holds_alternative<ScreenViewStatistics>(status) ||
                       status == ScreenViewStatus(ScreenViewText::viewing) ||
                       status == ScreenViewStatus(ScreenViewText::pictureStopped) ||
                       status == ScreenViewStatus(ScreenViewText::pictureResumed) ||
                       status == ScreenViewStatus(RemoteViewReport(RemoteViewStatus::connecting)) ||
                       (std::holds_alternative<RemoteViewReport>(status) &&
                        std::holds_alternative<RemoteViewConnected>(std::get<RemoteViewReport>(status)));
  if (running) change([](WorkspaceState& s) { s.view.status = RemoteViewReport(RemoteViewStatus::stopped); });
}

// Written without a locale: a point as the decimal separator. A stalled
// picture's line stays until it is back, and its return is said for a few
// seconds before the figures.
void ScreenViewFeature::viewStatistics(const Uuid&, const RemoteViewStatistics& statistics) {
  if (stallWatch_.stalled()) return;
  if (resumedAt_ && now() - *resumedAt_ < kResumedShownFor) return;
  resumedAt_.reset();
  char fps[32];
  char megabits[32];
  std::snprintf(fps, sizeof fps, "%.0f", statistics.framesPerSecond);
  std::snprintf(megabits, sizeof megabits, "%.1f", statistics.megabitsPerSecond);
  ScreenViewStatistics shown{.codec = statistics.codec,
                             .framesPerSecond = fps,
                             .megabitsPerSecond = megabits,
                             .transport = statistics.transport};
  // A report that changes nothing the window shows renders nothing.
  const auto* current = std::get_if<ScreenViewStatistics>(&state().view.status);
  if (current != nullptr && *current == shown) return;
  change([&](WorkspaceState& s) { s.view.status = std::move(shown); });
}

// --- the presentation's reports ---

void ScreenViewFeature::viewerSystemCursor(bool shown) {
  if (!crossing_) return;
  if (const auto& controlled = handoff_.controlling()) crossing_->presentSystemCursor(*controlled, shown);
}

// The coordinator publishes what the sampler returns: this device's cursor
// when it differs from the appearance last sent.
void ScreenViewFeature::sampleViewCursor(const Uuid& peer) {
  auto sampler = [life = life(), this](const std::optional<RemoteCursorAppearance>& last)
      -> std::optional<RemoteCursorAppearance> {
    if (!life.lock()) return std::nullopt;
    if (cursorSampler) return cursorSampler(last);
    return cursorCapture_->current(last);
  };
  coordinator_->sampleCursor(peer, sampler);
}

// Samples are coalesced: at most one waits for each peer.
void ScreenViewFeature::scheduleCursorSample(const Uuid& peer) {
  if (!coordinator_->needsCursorSample(peer) || pendingCursorSamples_.contains(peer)) return;
  pendingCursorSamples_[peer] = later(kCursorSampleDelay, [this, peer] {
    pendingCursorSamples_.erase(peer);
    sampleViewCursor(peer);
  });
}

// --- the presentation ---

void ScreenViewFeature::followControlFocus() {
  if (handoff_.controlling() && preferences().usesSeparateControlFocus()) {
    controlFocus_->begin();
  } else {
    controlFocus_->end();
  }
}

void ScreenViewFeature::setRemoteViewPeer(const std::optional<Uuid>& peer) {
  if (handoff_.viewing() == peer) return;
  announce();
  handoff_.setViewing(peer);
  viewing_->setShownPeer(peer);
}

void ScreenViewFeature::hideViewer() {
  if (auto presentation = viewer()) presentation->hide();
}

bool ScreenViewFeature::screenAccessible(const Uuid& peer) const {
  const auto& access = state().workspace.peerAccess;
  auto found = access.find(peer);
  return found == access.end() || (found->second.screen && found->second.control);
}

void ScreenViewFeature::restoreControlPresentation() {
  auto presentation = viewer();
  if (!presentation) return;
  if (handoff_.controlling()) {
    presentation->showInputOnly();
  } else {
    presentation->hide();
  }
}

void ScreenViewFeature::prepareRemoteView(const Uuid& peer) {
  if (!state().view.connected.contains(peer)) return;
  const auto rules = preferences().preferences(peer);
  const bool lowLatency = rules.usesLowLatencyMode() && rules.resolvedScreenHandoffMode() != ScreenHandoffMode::off;
  auto presentation = viewer();
  const double refreshRate = presentation ? presentation->presentationRefreshRate() : kDefaultRefreshRate;
  coordinator_->prepareView(peer, rules.resolvedScreenQuality(), lowLatency, refreshRate);
}

void ScreenViewFeature::configureScreenPresentation(const Uuid& peer) {
  auto presentation = viewer();
  if (!presentation) return;
  std::optional<RemoteLogicalSize> size;
  if (auto display = crossing_ ? crossing_->routeDisplay(peer) : std::nullopt) {
    size = RemoteLogicalSize{.width = display->width, .height = display->height};
  }
  presentation->configurePresentation(preferences().preferences(peer).resolvedScreenScaling(), size);
}

void ScreenViewFeature::presentOn(const DisplayPacket& display) {
  if (auto presentation = viewer()) presentation->setPresentationDisplay(display);
}

// --- operations ---

void ScreenViewFeature::requestView(const Uuid& peer, bool preview) {
  if (!state().view.connected.contains(peer)) return showError(ScreenViewAlert::connectBeforeView);
  setRemoteViewPeer(peer);
  configureScreenPresentation(peer);
  auto presentation = viewer();
  if (presentation) presentation->preparePreview(peer, preview);
  const auto rules = preferences().preferences(peer);
  const double refreshRate = presentation ? presentation->presentationRefreshRate() : kDefaultRefreshRate;
  coordinator_->requestView(peer, rules.resolvedScreenQuality(), rules.usesLowLatencyMode(), refreshRate);
}

void ScreenViewFeature::stopView(const Uuid& peer) {
  coordinator_->stopViewing(peer);
  if (remoteViewPeer() != peer) return;
  viewFinished();
  setRemoteViewPeer(std::nullopt);
}

void ScreenViewFeature::endScreenPresentation(RemoteScreenExitReason reason) {
  std::optional<Uuid> concerned = handoff_.controlling();
  if (!concerned) concerned = remoteViewPeer();
  if (concerned) context_.recorder.record(DiagnosticCode::viewEnded, *concerned, kPresentationEndLane, exitValue(reason));
  if (crossing_) crossing_->returnToLocal(shortcutReturnPoint_);
  clearShortcutJump();
  if (const auto viewed = remoteViewPeer()) stopView(*viewed);
  hideViewer();
}

// --- the desktop shortcut ---

void ScreenViewFeature::clearShortcutJump() {
  shortcutScreenPeer_.reset();
  shortcutReturnPoint_.reset();
  shortcutGeneration_ = Uuid::random();
}

void ScreenViewFeature::toggleFailed(const Uuid& peer, DesktopShortcutStatus status) {
  change([&](WorkspaceState& s) { s.pointer.desktopShortcutStatus[peer] = status; });
}

void ScreenViewFeature::toggleRemoteDesktop(const Uuid& peer) {
  if (shortcutScreenPeer_ == peer || (handoff_.controlling() == peer && handoff_.viewing() == peer)) {
    return endScreenPresentation(RemoteScreenExitReason::user);
  }
  const auto& current = state();
  if (!current.workspace.pointerRuntimeEnabled || !current.pointer.inputReady.contains(peer) ||
      !current.view.connected.contains(peer) || !screenAccessible(peer) || !context_.peers.contains(peer) ||
      !crossing_ || !crossing_->available()) {
    return toggleFailed(peer, DesktopShortcutStatus::desktopUnavailable);
  }
  const auto location = input_ && input_->cursor ? input_->cursor->location() : std::nullopt;
  if (!location) return toggleFailed(peer, DesktopShortcutStatus::desktopUnavailable);
  const Point here{location->x, location->y};
  change([&](WorkspaceState& s) { s.pointer.desktopShortcutStatus.erase(peer); });
  const auto previousPeer = shortcutScreenPeer_;
  const auto previousPoint = shortcutReturnPoint_;
  if (!handoff_.controlling()) shortcutReturnPoint_ = here;
  shortcutScreenPeer_ = peer;
  const Uuid generation = Uuid::random();
  shortcutGeneration_ = generation;
  if (handoff_.controlling() == peer) return beginScreenHandoff(peer);
  crossing_->enterDesktop(peer, here, guarded<bool>([this, peer, generation, previousPeer, previousPoint](bool started) {
                            if (started || shortcutGeneration_ != generation) return;
                            shortcutScreenPeer_ = previousPeer;
                            shortcutReturnPoint_ = previousPoint;
                            shortcutGeneration_ = Uuid::random();
                            toggleFailed(peer, DesktopShortcutStatus::releaseHeldInput);
                          }));
}

// --- the screen hand-off ---

void ScreenViewFeature::controlEntered(const Uuid& peer) {
  if (shortcutScreenPeer_ != peer) {
    shortcutScreenPeer_.reset();
    shortcutReturnPoint_.reset();
  }
  beginScreenHandoff(peer);
}

// The view that stops is the shown one, else the returning peer's.
void ScreenViewFeature::controlReturned(const Uuid& peer) {
  const Uuid viewed = handoff_.returnToLocal(peer);
  clearShortcutJump();
  stopView(viewed);
  hideViewer();
}

void ScreenViewFeature::routeLost(const Uuid& peer, bool running, bool controlled) {
  if (shortcutScreenPeer_ == peer) clearShortcutJump();
  if (!running) return;
  if (remoteViewPeer() == peer) {
    stopView(peer);
    hideViewer();
  }
  if (controlled) hideViewer();
}

void ScreenViewFeature::timedHandoffEntered(const Uuid& peer) {
  const auto mode = preferences().preferences(peer).resolvedScreenHandoffMode();
  const auto& presence = state().presence.peerScreenEnvironment;
  std::optional<ScreenEnvironment> environment;
  if (auto found = presence.find(peer); found != presence.end()) environment = found->second;
  const auto& estimates = state().proximity.peerProximity;
  const auto estimate = estimates.contains(peer) ? estimates.at(peer) : ProximityState::unknown;
  if (shouldShow(mode, environment, estimate) && state().view.connected.contains(peer)) requestView(peer, true);
}

void ScreenViewFeature::timedHandoffReturned(const std::optional<Uuid>& peer) {
  if (peer) stopView(*peer);
  hideViewer();
}

// The automatic rule for the controlled peer: its screen is shown or hidden
// when its mode, lid, distance or view channel says so.
void ScreenViewFeature::reconcile(const Uuid& peer) {
  if (handoff_.controlling() != peer) return;
  const auto mode = preferences().preferences(peer).resolvedScreenHandoffMode();
  const bool shortcut = shortcutScreenPeer_ == peer;
  const bool available = state().view.connected.contains(peer) && screenAccessible(peer);
  std::optional<ScreenEnvironment> environment;
  const auto& environments = state().presence.peerScreenEnvironment;
  if (auto found = environments.find(peer); found != environments.end()) environment = found->second;
  const auto& estimates = state().proximity.peerProximity;
  const auto estimate = estimates.contains(peer) ? estimates.at(peer) : ProximityState::unknown;
  const auto action = handoff_.automaticAction(peer, mode, environment, estimate, shortcut, available);
  if (action == AutomaticScreenAction::unchanged) return;
  const bool show = action == AutomaticScreenAction::show;
  logger().notice("Automatic screen action={} peer={}", {pub(show ? "show" : "hide"), pub(peer.toString())});
  if (show) return beginScreenHandoff(peer);
  stopView(peer);
  restoreControlPresentation();
}

// The pointer entered a peer's desktop: its screen is shown when the view
// channel is up and its mode (or the desktop shortcut) wants it.
void ScreenViewFeature::beginScreenHandoff(const Uuid& peer) {
  context_.recorder.record(DiagnosticCode::handoffEntered, peer, 0, 0);
  const auto mode = preferences().preferences(peer).resolvedScreenHandoffMode();
  const auto& estimates = state().proximity.peerProximity;
  const auto estimate = estimates.contains(peer) ? estimates.at(peer) : ProximityState::unknown;
  std::optional<ScreenEnvironment> environment;
  const auto& environments = state().presence.peerScreenEnvironment;
  if (auto found = environments.find(peer); found != environments.end()) environment = found->second;
  const bool shortcut = shortcutScreenPeer_ == peer;
  const bool channel = state().view.connected.contains(peer);
  const bool show = channel && (shouldShow(mode, environment, estimate) || shortcut);
  context_.recorder.record(show ? DiagnosticCode::handoffShow : DiagnosticCode::handoffHidden, peer, 0, 0);
  logger().notice("Screen handoff peer={} mode={} proximity={} viewConnected={} show={}",
                  {pub(peer.toString()), pub(json::enumToString(mode)), pub(proximityWord(estimate)),
                   pub(channel ? "true" : "false"), pub(show ? "true" : "false")});
  for (const auto& action : handoff_.begin(peer, show)) performViewAction(action);
}

void ScreenViewFeature::performViewAction(const RemoteViewHandoffAction& action) {
  switch (action.kind) {
    case RemoteViewHandoffAction::Kind::stop: return stopView(*action.peer);
    case RemoteViewHandoffAction::Kind::request:
      return requestView(*action.peer, handoff_.recovery().shouldPreview(*action.peer));
    case RemoteViewHandoffAction::Kind::hide:
      if (auto presentation = viewer()) presentation->showInputOnly();
      return;
  }
}

// --- settings ---

void ScreenViewFeature::allowScreen(const Uuid& peer, bool allowed) {
  if (!context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.shareScreen = allowed; })) return;
  context_.runtime.applyRules();
  change([&](WorkspaceState& s) {
    s.view.status = allowed ? ScreenViewText::sharingAllowed : ScreenViewText::sharingOff;
  });
}

void ScreenViewFeature::screenQuality(const Uuid& peer, RemoteViewQuality quality) {
  if (!context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.screenQuality = quality; })) return;
  prepareRemoteView(peer);
  change([&](WorkspaceState& s) { s.view.status = ScreenQualityNextTime{quality}; });
}

void ScreenViewFeature::lowLatencyMode(const Uuid& peer, bool on) {
  if (context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.lowLatencyMode = on; })) prepareRemoteView(peer);
}

void ScreenViewFeature::screenScaling(const Uuid& peer, RemoteScreenScaling scaling) {
  context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.screenScaling = scaling; });
}

void ScreenViewFeature::setExcludeSharedAppChildWindows(const Uuid& peer, bool excluded) {
  context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.excludeSharedAppChildWindows = excluded; });
}

void ScreenViewFeature::setSeparateControlFocus(bool separate) {
  if (context_.settings.save([&](WorkspacePreferences& p) { p.separateControlFocus = separate; })) followControlFocus();
}

void ScreenViewFeature::setScreenHandoffMode(const Uuid& peer, ScreenHandoffMode mode) {
  const bool saved = context_.settings.savePeer(peer, [&](PeerPreferences& record) {
    record.screenHandoffMode = mode;
    record.showScreenOnHandoff = mode == ScreenHandoffMode::on;
  });
  if (!saved) return;
  context_.runtime.screenHandoffModeChanged(peer);
  prepareRemoteView(peer);
  if (handoff_.controlling() == peer) handoff_.recovery().reset();
  if (mode == ScreenHandoffMode::off) {
    if (auto presentation = viewer()) presentation->discardPreview(peer);
  }
  logger().notice("Screen preference peer={} mode={}", {pub(peer.toString()), pub(json::enumToString(mode))});
  reconcile(peer);
}

}  // namespace quandrel
