#include "app/workspace_assembly.h"

#include <unistd.h>

#include "app/features/apps_feature.h"
#include "app/features/arrangement_feature.h"
#include "app/features/clipboard_feature.h"
#include "app/features/diagnostics_feature.h"
#include "app/features/files_feature.h"
#include "app/features/handoff_feature.h"
#include "app/features/input_feature.h"
#include "app/features/login_feature.h"
#include "app/features/pairing_feature.h"
#include "app/features/permissions_feature.h"
#include "app/features/pointer_feature.h"
#include "app/features/presence_feature.h"
#include "app/features/proximity_feature.h"
#include "app/features/screen_view_feature.h"
#include "app/features/updates_feature.h"
#include "app/features/window_stream_source.h"
#include "app/platform_service_or_none.h"

namespace quandrel {

namespace {

PeerTransport::Services laneServices(WorkspaceEnvironment& environment) {
  return PeerTransport::Services{.network = environment.network,
                                 .mainQueue = environment.mainQueue,
                                 .makeQueue = environment.makeQueue,
                                 .recorder = environment.recorder,
                                 .discovery = platform::serviceDiscoveryFactory(environment.platform),
                                 .pathObserver = environment.pathObserver};
}

std::shared_ptr<PeerTransport> makeControlLane(WorkspaceEnvironment& environment,
                                               std::shared_ptr<const DeviceIdentity> identity) {
  PeerTransport::Options control;
  control.kind = LaneKind::control;
  control.listenPort = environment.ports.control;
  control.discover = true;
  control.serviceType = "_quandrel._tcp";
  control.inputPort = environment.ports.input;
  control.installedVersion = environment.installedVersion;
  return PeerTransport::make(std::move(identity), control, laneServices(environment));
}

// A service this desktop may lack, logged with the reason when it does.
template <typename Service>
std::unique_ptr<Service> serviceOrLog(platform::Created<Service> created, const Logger& logger, std::string_view what) {
  if (created) return std::move(*created);
  logger.notice(what, {pub(created.error().reason)});
  return nullptr;
}

std::shared_ptr<WorkspaceInputServices> makeInputServices(WorkspaceEnvironment& environment, const Logger& logger) {
  auto& platform = environment.platform;
  auto& main = environment.mainQueue;
  auto in = std::make_shared<WorkspaceInputServices>();
  in->poster = serviceOrNone(platform.createEventPoster(), "event-poster", logger);
  in->cursor = serviceOrNone(platform.createCursorControl(), "cursor", logger);
  in->permissions = serviceOrNone(platform.createPermissionProbe(), "permissions", logger);
  in->inputSources = serviceOrNone(platform.createInputSources(main), "input-sources", logger);
  in->keyboardCapture = serviceOrNone(platform.createKeyboardCapture(main), "keyboard-capture", logger);
  in->hotKeys = serviceOrNone(platform.createHotKeyPreferences(), "hot-keys", logger);
  if (in->inputSources) in->layouts = std::make_shared<KeyboardLayouts>(*in->inputSources);
  return in;
}

// The services through which peers' viewers type into this computer's
// shared windows: a poster, cursor and probe of their own (a poster takes one
// call at a time, and the crossing's receiver posts from its own queue), the
// keyboard layouts shared. Its own input sources serve the other direction:
// their watch tells a computer whose window is viewed here of a layout
// switched here.
std::shared_ptr<WorkspaceInputServices> makeWindowInputServices(WorkspaceEnvironment& environment,
                                                                const WorkspaceInputServices& crossing,
                                                                const Logger& logger) {
  auto& platform = environment.platform;
  auto in = std::make_shared<WorkspaceInputServices>();
  in->poster = serviceOrNone(platform.createEventPoster(), "window-event-poster", logger);
  in->cursor = serviceOrNone(platform.createCursorControl(), "window-cursor", logger);
  in->permissions = serviceOrNone(platform.createPermissionProbe(), "window-permissions", logger);
  in->inputSources = serviceOrNone(platform.createInputSources(environment.mainQueue), "window-input-sources", logger);
  in->layouts = crossing.layouts;
  return in;
}

// The departure presentation of the controlled side, on the main queue.
// Without local-activity watching it never hides the cursor (it would have
// no way to give it back); without logind it misses sleep and switches only.
std::shared_ptr<DesktopDeparturePresentation> makeDeparturePresentation(platform::Platform& platform, MainQueue& main,
                                                                        const Logger& logger) {
  std::shared_ptr<platform::CursorPresentation> cursor =
      serviceOrNone(platform.createCursorPresentation(), "cursor-presentation", logger);
  std::shared_ptr<platform::KeyboardFocus> focus =
      serviceOrNone(platform.createKeyboardFocus(), "keyboard-focus", logger);
  std::shared_ptr<platform::LocalActivity> activity =
      serviceOrNone(platform.createLocalActivity(main), "local-activity", logger);
  std::shared_ptr<platform::SessionEvents> session =
      serviceOrNone(platform.createSessionEvents(main), "session-events", logger);
  if (!cursor && !focus) return nullptr;
  return std::make_shared<DesktopDeparturePresentation>(
      DesktopDeparturePresentation::systemOperations(std::move(cursor), std::move(focus)), std::move(activity),
      std::move(session));
}

std::shared_ptr<WorkspacePasteboard> makePasteboard(WorkspaceEnvironment& environment, const Logger& logger) {
  auto board = environment.platform.createPasteboard();
  if (!board) {
    logger.notice("No pasteboard ({}); clipboard sharing is off", {pub(board.error().reason)});
    return nullptr;
  }
  return std::make_shared<WorkspacePasteboard>(std::move(*board), environment.makeQueue, environment.mainQueue);
}

// This screen as peers view it, on the platform's capture service and codecs.
std::shared_ptr<ScreenSharing> makeScreenSharing(WorkspaceEnvironment& environment,
                                                 std::shared_ptr<SharedWindowDiagnostics> windowDiagnostics,
                                                 const Logger& logger) {
  platform::Platform& platform = environment.platform;
  return ScreenSharing::make({
      .makeQueue = environment.makeQueue,
      .capture = [&platform](Executor& queue) { return platform.createScreenCapture(queue); },
      .makeEncoder =
          [&platform](const platform::VideoEncoderSettings& settings) { return platform.createVideoEncoder(settings); },
      .jpeg = serviceOrNone(platform.createJpegCodec(), "jpeg", logger),
      .recorder = environment.recorder,
      .telemetry = environment.telemetry,
      .windowDiagnostics = std::move(windowDiagnostics),
  });
}

// Route messages and their acknowledgements of the control lane's real-time
// path go straight to the engines, on the lane's queue.
void wireRealtimeInput(PeerTransport& lane, InputFeature& input, PointerFeature& pointer, HandoffFeature& handoff) {
  lane.onRealtimeMotionBatch = input.realtimeMotion();
  lane.onRealtimeMessage = [routes = input.realtimeRoutes(), crossing = pointer.realtimeAcknowledgements(),
                            timed = handoff.realtimeAcknowledgements()](const Uuid& peer, const WireMessage& message) {
    if (InputFeature::isRouteKind(message)) return routes(peer, message);
    const bool crossed = crossing(peer, message);
    const bool timedTaken = timed(peer, message);
    return crossed || timedTaken;
  };
}

}  // namespace

std::shared_ptr<WorkspaceModel> assembleWorkspace(WorkspaceEnvironment environment) {
  auto& platform = environment.platform;
  auto& main = environment.mainQueue;
  const Logger logger{std::string(WorkspaceModel::kLogCategory)};
  const auto& ports = environment.ports;
  const bool installed = environment.launchedFromApplications;

  auto hostInfo = serviceOrLog(platform.createHostInfo(), logger,
                               "No host facts ({}); the computer is named \"This Computer\"");
  auto* host = hostInfo.get();
  auto loginItems = serviceOrLog(platform.createLoginItems(), logger, "No login items ({}); start at login is unavailable");
  auto folderOpener = serviceOrLog(platform.createFolderOpener(main), logger,
                                   "No folder opener ({}); the diagnostics folder cannot be shown");
  auto identity = std::make_shared<const DeviceIdentity>(environment.stateDirectory);
  auto model = WorkspaceModel::make({
      .stateDirectory = environment.stateDirectory,
      .mainQueue = main,
      .mainClock = environment.mainClock,
      .makeQueue = environment.makeQueue,
      .recorder = environment.recorder,
      .pathObserver = environment.pathObserver,
      .identity = identity,
      .controlLane = makeControlLane(environment, identity),
      .controlPort = ports.control,
      .hostInfo = std::move(hostInfo),
      .launchedFromApplications = installed,
  });
  auto& context = model->context();

  // --- the features, in the system's order ---
  auto diagnostics = std::make_shared<DiagnosticsFeature>(context, environment.stateDirectory, environment.makeQueue,
                                                          std::move(folderOpener), environment.userDefaults,
                                                          environment.installedVersion);
  auto pairing = std::make_shared<PairingFeature>(
      context,
      PairingCoordinator::make(identity, std::string(PairingFeature::kInitialPairingName), ports.pairing, false,
                               PairingCoordinator::Services{
                                   .makeQueue = environment.makeQueue,
                                   .mainQueue = main,
                                   .network = environment.network,
                                   .discovery = platform::serviceDiscoveryFactory(platform),
                                   .localInterfaces = [&observer = environment.pathObserver] {
                                     return observer.localInterfaces();
                                   },
                                   .hostInfo = host,
                               }),
      ports.pairing);
  auto pasteboard = makePasteboard(environment, logger);
  std::shared_ptr<platform::ImageCodec> codec =
      serviceOrLog(platform.createImageCodec(), logger, "No image codec ({}); only PNG images are shared");
  auto clipboard = std::make_shared<ClipboardFeature>(context, pasteboard, std::move(codec), laneServices(environment),
                                                      ports.clipboard);
  auto files = std::make_shared<FilesFeature>(
      context, environment.stateDirectory, ports.file,
      FilesFeature::Services{
          .lane = laneServices(environment),
          .makeQueue = environment.makeQueue,
          .pasteboard = pasteboard,
          .pasteShortcut =
              pasteboard ? serviceOrNone(platform.createPasteShortcut(main), "paste-shortcut", logger) : nullptr,
          .makeFileManagerBridge = [&platform] { return platform.createFileManagerBridge(); },
      });
  auto input = makeInputServices(environment, logger);
  // The one recorder of shared-window diagnostics: application sharing and
  // its window captures record into it, the diagnostics report takes from it.
  auto windowDiagnostics = std::make_shared<SharedWindowDiagnostics>();
  auto sharing = makeScreenSharing(environment, windowDiagnostics, logger);
  auto view = std::make_shared<ScreenViewFeature>(
      context, ports.view,
      ScreenViewFeature::Services{
          .lane = laneServices(environment),
          .sharing = sharing,
          .cursorCapture = std::make_unique<RemoteCursorCapture>(
              serviceOrNone(platform.createCursorShapeSource(), "cursor-shape", logger)),
          .controlFocus = std::make_unique<RemoteControlFocus>(
              serviceOrNone(platform.createFocusAnchor(), "focus-anchor", logger)),
          .input = input,
          .telemetry = environment.telemetry,
      });
  auto apps = std::make_shared<AppsFeature>(
      context,
      AppsFeature::Services{
          .view = view->remoteView(),
          .windows = serviceOrNone(platform.createWindowAccess(), "window-access", logger),
          .applications = serviceOrNone(platform.createRunningApplications(main), "running-applications", logger),
          .ownProcess = static_cast<std::int32_t>(::getpid()),
          .makeWindowSource = WindowStreamSource::factory(sharing),
          .processes = serviceOrNone(platform.createChildProcesses(main), "child-processes", logger),
          .viewers = environment.sharedAppViewers,
          .stateDirectory = environment.stateDirectory,
          .keyboardLayout = [layouts = std::weak_ptr(input->layouts)]() -> std::optional<std::string> {
            auto owner = layouts.lock();
            return owner ? owner->current() : std::nullopt;
          },
          .prepareClipboardPaste =
              [&clipboard = *clipboard](const Uuid& peer, std::function<void(bool)> done) {
                clipboard.prepareClipboardPaste(peer, std::move(done));
              },
          .input = makeWindowInputServices(environment, *input, logger),
          // A presentation of its own: the crossing's is restored when a
          // viewer takes this computer.
          .makeDeparturePresentation = [&platform, &main,
                                        logger] { return makeDeparturePresentation(platform, main, logger); },
          .windowDiagnostics = windowDiagnostics,
      });
  auto remoteInput = std::make_shared<InputFeature>(context, input, makeDeparturePresentation(platform, main, logger));
  // A viewer on a peer takes this computer's keyboard and pointer: the
  // controllers here let go first.
  apps->onIncomingFocus = [&remoteInput = *remoteInput](std::function<void()> proceed) {
    remoteInput.restoreDeparture(std::nullopt);
    remoteInput.releaseActiveInput(std::move(proceed));
  };
  // And a peer's pointer entering takes it back from such a viewer first.
  remoteInput->reclaimInput = [&apps = *apps](std::function<void()> done) {
    apps.reclaimIncomingInput(std::move(done));
  };
  auto arrangement = std::make_shared<ArrangementFeature>(
      context, serviceOrNone(platform.createDisplayServices(main), "display-services", logger));
  std::shared_ptr<platform::CursorPresentation> cursor =
      serviceOrNone(platform.createCursorPresentation(), "cursor-presentation", logger);
  std::shared_ptr<platform::InputTap> tap = serviceOrNone(platform.createInputTap(), "input-tap", logger);
  auto pointer = std::make_shared<PointerFeature>(
      context, PointerFeature::Links{
                   .input = input,
                   .cursor = cursor,
                   .tap = tap,
                   .hotKeys = [&platform, &main] { return platform.createHotKeys(main); },
                   .placement = [&arrangement = *arrangement](const Uuid& peer) { return arrangement.placement(peer); },
                   .mainDisplay = [&arrangement = *arrangement] { return arrangement.mainDisplay(); },
                   .displays = [&arrangement = *arrangement] { return arrangement.localDisplays(); },
                   .prepareClipboardPaste =
                       [&clipboard = *clipboard](const Uuid& peer, std::function<void(bool)> done) {
                         clipboard.prepareClipboardPaste(peer, std::move(done));
                       },
                   .restoreDeparture = [&remoteInput = *remoteInput] { remoteInput.restoreDeparture(std::nullopt); },
                   .yieldSharedWindowInput = [&apps = *apps] { apps.yieldInput(); },
               });
  auto handoff = std::make_shared<HandoffFeature>(
      context, HandoffFeature::Links{.input = input,
                                     .cursor = cursor,
                                     .tap = tap,
                                     .mainDisplay = [&arrangement = *arrangement] { return arrangement.mainDisplay(); }});
  auto presenceServices = environment.presenceServices ? environment.presenceServices()
                                                       : makeWorkspacePresenceServices(platform, main, logger);
  auto radio = presenceServices.radio;
  auto presence = std::make_shared<PresenceFeature>(context, std::move(presenceServices), environment.makeQueue);
  auto proximity = std::make_shared<ProximityFeature>(context, radio, environment.localization, installed);
  auto permissions = std::make_shared<PermissionsFeature>(
      context,
      serviceOrLog(platform.createNativePermissionCheck(main), logger,
                   "No permission checks ({}); sharing waits for grants that cannot be read"),
      environment.localNetworkListens, radio.get(), installed, environment.permissionResume);
  auto updates = std::make_shared<UpdatesFeature>(context, environment.installedVersion);
  auto login = std::make_shared<LoginFeature>(context, std::move(loginItems), environment.userDefaults, installed);

  // --- the narrow links between them ---
  wireRealtimeInput(context.control.lane(), *remoteInput, *pointer, *handoff);
  remoteInput->onPointerApplied = [&view = *view](const Uuid& peer) { view.scheduleCursorSample(peer); };
  remoteInput->mainDisplay = [&arrangement = *arrangement] { return arrangement.mainDisplay(); };
  pointer->setScreen(*view);
  pointer->setViewEscape(view->viewEscape());
  handoff->setScreen(*view);
  view->setCrossing(*pointer);
  arrangement->onChanged = [&pointer = *pointer] { pointer.refreshWorkspacePointer(); };
  arrangement->currentLid = [&presence = *presence] { return presence.currentLid(); };
  presence->setLinks({
      .lidChanged = [&arrangement = *arrangement](ScreenEnvironment::Lid lid) {
        arrangement.refreshLocalDisplayLayout(lid);
      },
      .localMovement = [&proximity = *proximity](bool departed) { proximity.localMovement(departed); },
      .screen = view.get(),
  });
  proximity->setScreen(*view);
  permissions->setBluetooth({
      .returnToSetup = [&proximity = *proximity] { return proximity.bluetoothReturnsToSetup(); },
      .refresh = [&proximity = *proximity] { proximity.refreshBluetoothPermission(); },
      .recheck = [&proximity = *proximity] { proximity.recheckBluetoothPermission(); },
  });
  pairing->onNetworkAccess = [&permissions = *permissions](std::optional<bool> access) {
    permissions.networkAccessReported(access);
  };
  pairing->localInterfaces = [&observer = environment.pathObserver] { return observer.localInterfaces(); };
  permissions->offerFirstPairing = [&pairing = *pairing](bool ready, bool foreground, bool pending) {
    return pairing.claimFirstPairing(ready, foreground, pending);
  };
  diagnostics->setSources({
      .configureInput = [&pointer = *pointer](
                            const std::map<Uuid, double>& deadlines) { pointer.configureInputDiagnostics(deadlines); },
      .collectInput =
          [&pointer = *pointer](std::function<void(std::map<Uuid, InputDiagnosticSnapshot>)> completion) {
            pointer.collectInputDiagnostics(std::move(completion));
          },
      .environment = [&presence = *presence] { return presence.reportedScreenEnvironment(); },
      .proximity = [&proximity = *proximity](const Uuid& peer) { return proximity.proximityDiagnosticSnapshot(peer); },
      .configureSharedWindows = [&apps = *apps](
                                    const std::map<Uuid, double>& deadlines,
                                    const Uuid& generation) { apps.configureDiagnostics(deadlines, generation); },
      .takeSharedWindows = [&apps = *apps](const Uuid& peer) { return apps.takeDiagnostics(peer); },
  });

  const bool canReceiveInput = remoteInput->canReceive();
  model->start({diagnostics, pairing, arrangement, remoteInput, pointer, handoff, clipboard, files, view, apps,
                proximity, presence, updates, permissions, login},
               *arrangement, *permissions, canReceiveInput);
  return model;
}

}  // namespace quandrel
