// Remote screen viewing in the workspace: the view coordinator on the view
// and video lanes with the capture sources it makes for viewing peers, its
// reports turned into the published view state and handed to the remote
// screen presentation (only for the peer whose screen is shown), and the
// model's operations that start, stop and present a peer's screen.

#include <algorithm>
#include <array>

#include "app/platform_service_or_none.h"
#include "app/workspace_input_engines.h"
#include "app/workspace_model.h"
#include "app/workspace_model_view_engines.h"
#include "app/workspace_pointer_engines.h"
#include "app/workspace_presence_engines.h"
#include "engine/remoteview/remote_view_statistics.h"
#include "engine/video/native_screen_frame_source.h"
#include "engine/video/remote_video_measurements.h"
#include "engine/video/remote_view_latency.h"
#include "engine/wire/localized_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kCaptureQueueLabel = "com.brightwerks.Quandrel.screen-capture";
constexpr std::string_view kMainQueueStage = "video_main_queue";
constexpr std::string_view kMainReceivedStage = "main_received";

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

std::string_view codecLabel(RemoteViewCodec codec) {
  switch (codec) {
    case RemoteViewCodec::hevc: return "HEVC";
    case RemoteViewCodec::h264: return "H.264";
    case RemoteViewCodec::jpeg: return "JPEG fallback";
  }
  return "JPEG fallback";
}

// `format` with its placeholders ("%@", "%.0f", "%.1f") replaced in turn by
// the texts given, each inserted as plain text.
std::string fillPlaceholders(std::string format, std::initializer_list<std::string_view> values) {
  static constexpr std::array<std::string_view, 3> kPlaceholders{"%@", "%.0f", "%.1f"};
  std::size_t from = 0;
  for (std::string_view value : values) {
    std::size_t at = std::string::npos;
    std::size_t length = 0;
    for (std::string_view placeholder : kPlaceholders) {
      const auto found = format.find(placeholder, from);
      if (found < at) {
        at = found;
        length = placeholder.size();
      }
    }
    if (at == std::string::npos) break;
    format.replace(at, length, value);
    from = at + value.size();
  }
  return format;
}

// Sources of outgoing sessions capture the main display as the viewer
// asked (codecs, low latency, frame rate, cursor); none without a capture
// service. Runs on the view lane's queue.
RemoteViewCoordinator::SourceFactory screenSourceFactory(std::shared_ptr<ScreenSharingKit> kit,
                                                          DiagnosticRecorder& recorder) {
  return [kit = std::move(kit), &recorder](const RemoteViewSourceRequest& request) -> RemoteViewSource {
    if (!kit->capture) return nullptr;
    NativeScreenFrameSource::Options options;
    if (!request.allowedCodecs.empty()) options.allowedCodecs = request.allowedCodecs;
    options.includesCursor = request.includesCursor;
    options.useLowLatencyPreparation = request.lowLatency;
    options.requestedFramesPerSecond = request.framesPerSecond;
    options.diagnosticPeer = request.peer;
    options.diagnosticSession = request.session;
    return std::make_shared<NativeScreenFrameSource>(
        NativeScreenFrameSource::Services{.capture = *kit->capture,
                                          .queue = kit->queue->queue(),
                                          .scheduler = kit->queue->scheduler(),
                                          .encoders = *kit->encoders,
                                          .preparation = kit->preparation.get(),
                                          .diagnostics = &recorder,
                                          .latency = &RemoteViewLatency::shared(),
                                          .measurements = &RemoteVideoMeasurements::shared()},
        std::move(options));
  };
}

std::shared_ptr<ScreenSharingKit> makeScreenSharingKit(WorkspaceEnvironment& environment, const Logger& logger) {
  auto kit = std::make_shared<ScreenSharingKit>();
  kit->queue = environment.makeQueue(std::string(kCaptureQueueLabel), QueuePriority::userInteractive);
  kit->capture = serviceOrNone(environment.platform.createScreenCapture(kit->queue->queue()), "screen-capture", logger);
  kit->cache = PreparedVideoEncoders::make(kit->queue->scheduler(), [capture = kit->capture.get()] {
    return capture && capture->preflightPermission();
  });
  std::shared_ptr<platform::JpegCodec> jpeg = serviceOrNone(environment.platform.createJpegCodec(), "jpeg", logger);
  kit->encoders = std::make_unique<CodecCaptureEncoders>(
      [&platform = environment.platform](const platform::VideoEncoderSettings& settings) {
        return platform.createVideoEncoder(settings);
      },
      *kit->cache, std::move(jpeg));
  if (kit->capture) kit->preparation = std::make_shared<ScreenCapturePreparation>(*kit->capture, *kit->encoders);
  return kit;
}

RemoteViewCoordinator::Services viewServices(PeerTransport::Services lane, const std::shared_ptr<ScreenSharingKit>& kit) {
  return RemoteViewCoordinator::Services{
      .lane = std::move(lane),
      .dropParkedEncoders = [kit] { kit->encoders->setEnabled(kit->encoders->isEnabled(), true); },
      .markLatency =
          [](std::string_view stage, const Uuid& session, std::int64_t value) {
            RemoteViewLatency::shared().mark([stage] { return stage; }, session, [value] { return value; });
          },
      .requestCaptureProfile =
          [kit](const std::optional<RemoteCaptureProfile>& profile, const Uuid& peer) {
            if (kit->preparation) kit->preparation->requestProfile(profile, peer);
          },
      .latencyTracing = [] { return RemoteViewLatency::shared().isEnabled(); },
      .measure =
          [](std::string_view stage, double milliseconds) {
            RemoteVideoMeasurements::shared().add(stage, [milliseconds] { return milliseconds; });
          },
  };
}

}  // namespace

// --- construction ---

void WorkspaceModel::buildRemoteView() {
  view_ = std::make_unique<WorkspaceViewEngines>();
  view_->kit = makeScreenSharingKit(environment_, logger_);
  view_->cursorCapture = std::make_unique<RemoteCursorCapture>(
      serviceOrNone(environment_.platform.createCursorShapeSource(), "cursor-shape", logger_));
  view_->controlFocus = std::make_unique<RemoteControlFocus>(
      serviceOrNone(environment_.platform.createFocusAnchor(), "focus-anchor", logger_));
  RemoteViewCoordinator::Options options;
  options.listenPort = environment_.ports.view;
  options.firstFrameTimeout = RemoteViewCoordinator::kWorkspaceFirstFrameTimeout;
  options.sourceFactory = screenSourceFactory(view_->kit, environment_.recorder);
  view_->coordinator =
      RemoteViewCoordinator::make(identity_, std::move(options), viewServices(laneServices(), view_->kit));
  auto& view = *view_->coordinator;
  auto weak = weak_from_this();
  auto& main = environment_.mainQueue;
  // Lane reports are carried to the main queue whatever thread they come on.
  view.onConnected = [weak, &main](const Uuid& peer) {
    main.async([weak, peer] {
      if (auto self = weak.lock()) self->viewConnected(peer);
    });
  };
  view.onDisconnected = [weak, &main](const Uuid& peer) {
    main.async([weak, peer] {
      if (auto self = weak.lock()) self->viewDisconnected(peer);
    });
  };
  view.onStatus = [weak, &main](const std::string& text) {
    main.async([weak, text] {
      if (auto self = weak.lock()) self->viewStatusChanged(text);
    });
  };
  // The arrival time is read before the hop: the measurement is the frame's
  // wait for the main queue.
  view.onFrame = [weak, &main, &clock = environment_.mainClock](const Uuid& peer, const RemoteViewFrame& frame,
                                                                 const Bytes& data) {
    const double arrival = clock.now();
    main.async([weak, peer, frame, data, arrival] {
      if (auto self = weak.lock()) self->viewFrame(peer, frame, data, arrival);
    });
  };
  view.onStatistics = [weak, &main](const Uuid& peer, const RemoteViewStatistics& statistics) {
    main.async([weak, peer, statistics] {
      if (auto self = weak.lock()) self->viewStatistics(peer, statistics);
    });
  };
  view.onViewEnded = weakly(&WorkspaceModel::viewEnded);
  view.onCursorMode = weakly(&WorkspaceModel::viewCursorMode);
  view.onCursor = weakly(&WorkspaceModel::viewCursor);
}

void WorkspaceModel::setRemoteViewer(std::weak_ptr<RemoteViewerPresentation> viewer) {
  viewer_ = std::move(viewer);
  auto presentation = viewer_.lock();
  if (!presentation) return;
  // The presentation reports on the main queue; each report is taken on a
  // turn of its own, so the presentation never re-enters itself.
  auto weak = weak_from_this();
  auto& main = environment_.mainQueue;
  presentation->onPresented = [weak, &main](const RemoteViewFrame& frame) {
    main.async([weak, frame] {
      if (auto self = weak.lock()) self->viewerPresented(frame);
    });
  };
  presentation->onDecodeFailure = [weak, &main](const RemoteViewFrame& frame, bool codecFailure) {
    main.async([weak, frame, codecFailure] {
      if (auto self = weak.lock()) self->viewerDecodeFailed(frame, codecFailure);
    });
  };
  presentation->onSystemCursorPresentationChanged = [weak, &main](bool shown) {
    main.async([weak, shown] {
      if (auto self = weak.lock()) self->viewerSystemCursor(shown);
    });
  };
  presentation->onCloseRequested = [weak, &main](RemoteScreenExitReason reason) {
    main.async([weak, reason] {
      if (auto self = weak.lock()) self->endScreenPresentation(reason);
    });
  };
}

// --- life cycle ---

void WorkspaceModel::viewStarted() {
  if (view_) view_->coordinator->start();
}

void WorkspaceModel::viewStopped() {
  if (!view_) return;
  view_->coordinator->stop();
  for (auto& [peer, sample] : view_->pendingCursorSamples) sample->cancel();
  view_->pendingCursorSamples.clear();
  setRemoteViewPeer(std::nullopt);
  if (view_->kit->preparation) view_->kit->preparation->setEnabled(false);
  hideViewer();
}

// The coordinator forgets its grants when it stops, so every push grants
// again. Capture is prepared while a connected peer may view this screen.
void WorkspaceModel::viewRulesApplied(const std::vector<std::pair<Uuid, WorkspaceRuntimePolicy>>& policies) {
  if (!view_) return;
  bool prepared = false;
  for (const auto& [peer, policy] : policies) {
    view_->coordinator->allowSharing(peer, policy.shareScreen);
    prepared |= policy.shareScreen && state_.connected.contains(peer);
  }
  if (view_->kit->preparation) view_->kit->preparation->setEnabled(prepared);
}

// --- the coordinator's reports ---

void WorkspaceModel::viewConnected(const Uuid& peer) {
  logger_.notice("View channel ready peer={}", {pub(peer.toString())});
  change([&](WorkspaceState& s) { s.viewConnected.insert(peer); });
  if (presence_) presence_->screenHandoff->recovery().environmentChanged(peer);
  prepareRemoteView(peer);
  reconcileAutomaticScreen(peer);
  // The peer's shareable applications are asked for here once application
  // sharing is built.
  if (!remoteViewPeer()) change([](WorkspaceState& s) { s.viewStatus = localizedText(kViewReady); });
}

void WorkspaceModel::viewDisconnected(const Uuid& peer) {
  logger_.notice("View channel closed peer={}", {pub(peer.toString())});
  if (auto presentation = viewer()) presentation->discardPreview(peer);
  change([&](WorkspaceState& s) { s.viewConnected.erase(peer); });
  if (remoteViewPeer() != peer) return;
  setRemoteViewPeer(std::nullopt);
  restoreControlPresentation();
}

void WorkspaceModel::viewStatusChanged(const std::string& text) {
  change([&](WorkspaceState& s) { s.viewStatus = text; });
}

// The hand-off state is not published by itself: observers hear of the
// change before it is made.
void WorkspaceModel::viewEnded(const Uuid& peer) {
  if (remoteViewPeer() != peer || !presence_) return;
  announce();
  if (presence_->screenHandoff->viewEnded(peer)) restoreControlPresentation();
}

void WorkspaceModel::viewCursorMode(const Uuid& peer, const Uuid& session, bool clientCursor) {
  if (remoteViewPeer() != peer) return;
  if (auto presentation = viewer()) presentation->setClientCursor(clientCursor, session);
}

void WorkspaceModel::viewCursor(const Uuid& peer, const Uuid& session, const RemoteCursorAppearance& cursor) {
  if (remoteViewPeer() != peer) return;
  if (auto presentation = viewer()) presentation->setCursorAppearance(cursor, session);
}

void WorkspaceModel::viewFrame(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data, double arrival) {
  if (remoteViewPeer() != peer || !view_->coordinator->isViewing(peer, frame.session)) return;
  RemoteVideoMeasurements::shared().add(kMainQueueStage,
                                        [&] { return (environment_.mainClock.now() - arrival) * 1000.0; });
  RemoteViewLatency::shared().mark([] { return kMainReceivedStage; }, frame.session);
  auto presentation = viewer();
  const bool shown = presentation && presentation->show(frame, data);
  if (!shown) {
    change([](WorkspaceState& s) { s.viewStatus = localizedText(kInvalidViewFrame); });
    return;
  }
  const std::string viewing = localizedText(kViewing);
  if (state_.viewStatus.starts_with(viewing)) return;
  change([&](WorkspaceState& s) { s.viewStatus = viewing; });
}

// Written without a locale: a point as the decimal separator.
void WorkspaceModel::viewStatistics(const Uuid& peer, const RemoteViewStatistics& statistics) {
  if (remoteViewPeer() != peer) return;
  char fps[32];
  char megabits[32];
  std::snprintf(fps, sizeof fps, "%.0f", statistics.framesPerSecond);
  std::snprintf(megabits, sizeof megabits, "%.1f", statistics.megabitsPerSecond);
  const std::string label = localizedText(codecLabel(statistics.codec));
  auto text = fillPlaceholders(localizedText(kViewStatistics), {label, fps, megabits, statistics.transport});
  change([&](WorkspaceState& s) { s.viewStatus = std::move(text); });
}

// --- the presentation's reports ---

void WorkspaceModel::viewerPresented(const RemoteViewFrame& frame) {
  const auto peer = remoteViewPeer();
  if (!peer || !view_ || !view_->coordinator->isViewing(*peer, frame.session)) return;
  presence_->screenHandoff->recovery().presented(*peer);
  reportPresented(*peer, frame);
}

void WorkspaceModel::viewerDecodeFailed(const RemoteViewFrame& frame, bool codecFailure) {
  if (const auto peer = remoteViewPeer(); peer && view_) reportDecoderFailed(*peer, frame, codecFailure);
}

void WorkspaceModel::viewerSystemCursor(bool shown) {
  if (!presence_ || !pointer_ || !pointer_->controller) return;
  if (const auto& controlled = presence_->screenHandoff->controlling()) {
    pointer_->controller->presentSystemCursor(*controlled, shown);
  }
}

void WorkspaceModel::reportPresented(const Uuid& peer, const RemoteViewFrame& frame) {
  view_->coordinator->presented(peer, frame);
}

void WorkspaceModel::reportDecoderFailed(const Uuid& peer, const RemoteViewFrame& frame, bool codecFailure) {
  view_->coordinator->decoderFailed(peer, frame, codecFailure);
}

bool WorkspaceModel::viewNeedsCursorSample(const Uuid& peer) const {
  return view_ && view_->coordinator->needsCursorSample(peer);
}

// The coordinator publishes what the sampler returns: this device's cursor
// when it differs from the appearance last sent.
void WorkspaceModel::sampleViewCursor(const Uuid& peer) {
  if (!view_) return;
  auto sampler = [weak = weak_from_this()](const std::optional<RemoteCursorAppearance>& last)
      -> std::optional<RemoteCursorAppearance> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    if (self->cursorSampler) return self->cursorSampler(last);
    return self->view_ ? self->view_->cursorCapture->current(last) : std::nullopt;
  };
  view_->coordinator->sampleCursor(peer, sampler);
}

// --- remote control focus ---
void WorkspaceModel::followControlFocus() {
  if (!view_) return;
  if (pointer_->remoteControlPeer && preferences_.usesSeparateControlFocus()) {
    view_->controlFocus->begin();
  } else {
    view_->controlFocus->end();
  }
}

// --- the shown peer ---

std::optional<Uuid> WorkspaceModel::remoteViewPeer() const {
  if (!presence_) return std::nullopt;
  return presence_->screenHandoff->viewing();
}

void WorkspaceModel::setRemoteViewPeer(const std::optional<Uuid>& peer) {
  if (!presence_ || presence_->screenHandoff->viewing() == peer) return;
  announce();
  presence_->screenHandoff->setViewing(peer);
}

void WorkspaceModel::hideViewer() {
  if (auto presentation = viewer()) presentation->hide();
}

bool WorkspaceModel::screenAccessible(const Uuid& peer) const {
  auto access = state_.peerAccess.find(peer);
  return access == state_.peerAccess.end() || (access->second.screen && access->second.control);
}

// --- operations ---

void WorkspaceModel::requestView(const Uuid& peer, bool preview) {
  if (!view_ || !state_.viewConnected.contains(peer)) {
    change([](WorkspaceState& s) { s.error = localizedText(kConnectBeforeView); });
    return;
  }
  setRemoteViewPeer(peer);
  configureScreenPresentation(peer);
  auto presentation = viewer();
  if (presentation) presentation->preparePreview(peer, preview);
  const auto preferences = preferences_.preferences(peer);
  const double refreshRate = presentation ? presentation->presentationRefreshRate() : kDefaultRefreshRate;
  view_->coordinator->requestView(peer, preferences.resolvedScreenQuality(), preferences.usesLowLatencyMode(),
                                  refreshRate);
}

void WorkspaceModel::stopView(const Uuid& peer) {
  if (view_) view_->coordinator->stopViewing(peer);
  if (remoteViewPeer() == peer) setRemoteViewPeer(std::nullopt);
}

void WorkspaceModel::restoreControlPresentation() {
  auto presentation = viewer();
  if (!presentation) return;
  if (presence_ && presence_->screenHandoff->controlling()) {
    presentation->showInputOnly();
  } else {
    presentation->hide();
  }
}

void WorkspaceModel::prepareRemoteView(const Uuid& peer) {
  if (!view_ || !state_.viewConnected.contains(peer)) return;
  const auto preferences = preferences_.preferences(peer);
  const bool lowLatency =
      preferences.usesLowLatencyMode() && preferences.resolvedScreenHandoffMode() != ScreenHandoffMode::off;
  auto presentation = viewer();
  const double refreshRate = presentation ? presentation->presentationRefreshRate() : kDefaultRefreshRate;
  view_->coordinator->prepareView(peer, preferences.resolvedScreenQuality(), lowLatency, refreshRate);
}

void WorkspaceModel::configureScreenPresentation(const Uuid& peer) {
  auto presentation = viewer();
  if (!presentation) return;
  std::optional<RemoteLogicalSize> size;
  if (const auto* target = workspaceTarget(peer)) {
    size = RemoteLogicalSize{.width = target->display.width, .height = target->display.height};
  }
  presentation->configurePresentation(preferences_.preferences(peer).resolvedScreenScaling(), size);
}

void WorkspaceModel::endScreenPresentation(RemoteScreenExitReason reason) {
  std::optional<Uuid> concerned = presence_ ? presence_->screenHandoff->controlling() : std::nullopt;
  if (!concerned) concerned = remoteViewPeer();
  if (concerned) environment_.recorder.record(DiagnosticCode::viewEnded, *concerned, kPresentationEndLane, exitValue(reason));
  if (pointer_->controller) pointer_->controller->returnToLocal(pointer_->shortcutReturnPoint, nullptr);
  clearShortcutJump();
  if (const auto viewed = remoteViewPeer()) stopView(*viewed);
  hideViewer();
}

void WorkspaceModel::displaysChanged() {
  if (presence_) presence_->screenEnvironment->refresh();
  refreshLocalDisplayLayout(presence_ ? presence_->screenEnvironment->current().lid : ScreenEnvironment::Lid::unknown);
  refreshWorkspacePointer();
  logger_.notice("Display geometry refreshed; live handoff boundaries updated", {});
  for (const auto& peer : state_.connected) sendWorkspaceMetadata(peer);
  // The presentation follows its display itself.
  for (const auto& peer : state_.viewConnected) prepareRemoteView(peer);
}

// Samples are coalesced: at most one waits for each peer.
void WorkspaceModel::scheduleCursorSample(const Uuid& peer) {
  if (!view_ || !viewNeedsCursorSample(peer) || view_->pendingCursorSamples.contains(peer)) return;
  view_->pendingCursorSamples[peer] = afterOnMain(kCursorSampleDelay, [peer](WorkspaceModel& model) {
    if (!model.view_) return;
    model.view_->pendingCursorSamples.erase(peer);
    model.sampleViewCursor(peer);
  });
}

// --- the desktop shortcut ---

void WorkspaceModel::toggleRemoteDesktop(const Uuid& peer) {
  auto& engines = *pointer_;
  const auto& handoff = *presence_->screenHandoff;
  if (engines.shortcutScreenPeer == peer || (handoff.controlling() == peer && handoff.viewing() == peer)) {
    return endScreenPresentation(RemoteScreenExitReason::user);
  }
  const auto fail = [&] {
    change([&](WorkspaceState& s) { s.desktopShortcutStatus[peer] = localizedText(kDesktopUnavailable); });
  };
  if (!state_.pointerRuntimeEnabled || !state_.inputReady.contains(peer) || !state_.viewConnected.contains(peer) ||
      !screenAccessible(peer) || !isPaired(peer) || !engines.controller) {
    return fail();
  }
  const auto location = input_ && input_->cursor ? input_->cursor->location() : std::nullopt;
  if (!location) return fail();
  const Point here{location->x, location->y};
  change([&](WorkspaceState& s) { s.desktopShortcutStatus.erase(peer); });
  const auto previousPeer = engines.shortcutScreenPeer;
  const auto previousPoint = engines.shortcutReturnPoint;
  if (!handoff.controlling()) engines.shortcutReturnPoint = here;
  engines.shortcutScreenPeer = peer;
  const Uuid generation = Uuid::random();
  engines.shortcutGeneration = generation;
  if (handoff.controlling() == peer) return beginScreenHandoff(peer);
  engines.controller->enterDesktop(
      peer, here, [weak = weak_from_this(), peer, generation, previousPeer, previousPoint](bool started) {
        auto self = weak.lock();
        if (!self || started || self->pointer_->shortcutGeneration != generation) return;
        self->pointer_->shortcutScreenPeer = previousPeer;
        self->pointer_->shortcutReturnPoint = previousPoint;
        self->pointer_->shortcutGeneration = Uuid::random();
        self->change([&](WorkspaceState& s) { s.desktopShortcutStatus[peer] = localizedText(kDesktopShortcutBusy); });
      });
}

void WorkspaceModel::resetScreenPresentation(const Uuid& peer) {
  if (pointer_->shortcutScreenPeer == peer) endScreenPresentation(RemoteScreenExitReason::user);
  if (remoteViewPeer() == peer) {
    stopView(peer);
    restoreControlPresentation();
  }
  if (auto presentation = viewer()) presentation->discardPreview(peer);
  if (presence_ && presence_->screenHandoff->controlling() == peer) presence_->screenHandoff->recovery().reset();
}

// --- the screen hand-off ---

void WorkspaceModel::performViewAction(const RemoteViewHandoffAction& action) {
  switch (action.kind) {
    case RemoteViewHandoffAction::Kind::stop: return stopView(*action.peer);
    case RemoteViewHandoffAction::Kind::request:
      return requestView(*action.peer, presence_->screenHandoff->recovery().shouldPreview(*action.peer));
    case RemoteViewHandoffAction::Kind::hide:
      if (auto presentation = viewer()) presentation->showInputOnly();
      return;
  }
}

}  // namespace quandrel
