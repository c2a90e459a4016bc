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

// What the makers of the features share while the workspace is assembled.
struct Assembly {
  WorkspaceEnvironment& environment;
  WorkspaceContext& context;
  const Logger& logger;
  std::shared_ptr<const DeviceIdentity> identity;
  // The computer's name and facts (none on a desktop without them); owned by
  // the kernel.
  platform::HostInfo* host;
};

// The kernel with this device's identity, the control lane and the host facts.
std::shared_ptr<WorkspaceModel> makeModel(WorkspaceEnvironment& environment,
                                          std::shared_ptr<const DeviceIdentity> identity,
                                          std::unique_ptr<platform::HostInfo> hostInfo) {
  return WorkspaceModel::make({
      .stateDirectory = environment.stateDirectory,
      .mainQueue = environment.mainQueue,
      .mainClock = environment.mainClock,
      .makeQueue = environment.makeQueue,
      .recorder = environment.recorder,
      .pathObserver = environment.pathObserver,
      .identity = identity,
      .controlLane = makeControlLane(environment, identity),
      .controlPort = environment.ports.control,
      .hostInfo = std::move(hostInfo),
      .launchedFromApplications = environment.launchedFromApplications,
  });
}

std::shared_ptr<DiagnosticsFeature> makeDiagnostics(Assembly& made,
                                                    std::unique_ptr<platform::FolderOpener> folderOpener) {
  auto& environment = made.environment;
  return std::make_shared<DiagnosticsFeature>(made.context, environment.stateDirectory, environment.makeQueue,
                                              std::move(folderOpener), environment.userDefaults,
                                              environment.installedVersion);
}

std::shared_ptr<PairingFeature> makePairing(Assembly& made) {
  auto& environment = made.environment;
  const auto port = environment.ports.pairing;
  return std::make_shared<PairingFeature>(
      made.context,
      PairingCoordinator::make(
          made.identity, std::string(PairingFeature::kInitialPairingName), port, false,
          PairingCoordinator::Services{
              .makeQueue = environment.makeQueue,
              .mainQueue = environment.mainQueue,
              .network = environment.network,
              .discovery = platform::serviceDiscoveryFactory(environment.platform),
              .localInterfaces = [&observer = environment.pathObserver] { return observer.localInterfaces(); },
              .hostInfo = made.host,
          }),
      port);
}

std::shared_ptr<ClipboardFeature> makeClipboard(Assembly& made, std::shared_ptr<WorkspacePasteboard> pasteboard) {
  std::shared_ptr<platform::ImageCodec> codec = serviceOrLog(made.environment.platform.createImageCodec(), made.logger,
                                                             "No image codec ({}); only PNG images are shared");
  return std::make_shared<ClipboardFeature>(made.context, std::move(pasteboard), std::move(codec),
                                            laneServices(made.environment), made.environment.ports.clipboard);
}

std::shared_ptr<FilesFeature> makeFiles(Assembly& made, std::shared_ptr<WorkspacePasteboard> pasteboard) {
  auto& environment = made.environment;
  auto& platform = environment.platform;
  auto pasteShortcut = pasteboard ? serviceOrNone(platform.createPasteShortcut(environment.mainQueue), "paste-shortcut",
                                                  made.logger)
                                  : nullptr;
  return std::make_shared<FilesFeature>(
      made.context, environment.stateDirectory, environment.ports.file,
      FilesFeature::Services{
          .lane = laneServices(environment),
          .makeQueue = environment.makeQueue,
          .pasteboard = std::move(pasteboard),
          .pasteShortcut = std::move(pasteShortcut),
          .makeFileManagerBridge = [&platform] { return platform.createFileManagerBridge(); },
      });
}

std::shared_ptr<ScreenViewFeature> makeScreenView(Assembly& made, std::shared_ptr<ScreenSharing> sharing,
                                                  std::shared_ptr<WorkspaceInputServices> input) {
  auto& platform = made.environment.platform;
  return std::make_shared<ScreenViewFeature>(made.context, made.environment.ports.view,
                                             ScreenViewFeature::Services{
                                                 .lane = laneServices(made.environment),
                                                 .sharing = std::move(sharing),
                                                 .cursorCapture = std::make_unique<RemoteCursorCapture>(serviceOrNone(
                                                     platform.createCursorShapeSource(), "cursor-shape", made.logger)),
                                                 .controlFocus = std::make_unique<RemoteControlFocus>(serviceOrNone(
                                                     platform.createFocusAnchor(), "focus-anchor", made.logger)),
                                                 .input = std::move(input),
                                                 .telemetry = made.environment.telemetry,
                                             });
}

// Application sharing, on the screen view's lane and the sharing's captures;
// a paste into a viewed window first brings the clipboard over.
std::shared_ptr<AppsFeature> makeApps(Assembly& made, ScreenViewFeature& view, std::shared_ptr<ScreenSharing> sharing,
                                      const WorkspaceInputServices& input, ClipboardFeature& clipboard,
                                      std::shared_ptr<SharedWindowDiagnostics> windowDiagnostics) {
  auto& environment = made.environment;
  auto& platform = environment.platform;
  auto& main = environment.mainQueue;
  const Logger& logger = made.logger;
  return std::make_shared<AppsFeature>(
      made.context,
      AppsFeature::Services{
          .view = view.remoteView(),
          .windows = serviceOrNone(platform.createWindowAccess(), "window-access", logger),
          .applications = serviceOrNone(platform.createRunningApplications(main), "running-applications", logger),
          .ownProcess = static_cast<std::int32_t>(::getpid()),
          .makeWindowSource = WindowStreamSource::factory(std::move(sharing)),
          .processes = serviceOrNone(platform.createChildProcesses(main), "child-processes", logger),
          .viewers = environment.sharedAppViewers,
          .stateDirectory = environment.stateDirectory,
          .keyboardLayout = [layouts = std::weak_ptr(input.layouts)]() -> std::optional<std::string> {
            auto owner = layouts.lock();
            return owner ? owner->current() : std::nullopt;
          },
          .prepareClipboardPaste =
              [&clipboard](const Uuid& peer, std::function<void(bool)> done) {
                clipboard.prepareClipboardPaste(peer, std::move(done));
              },
          .input = makeWindowInputServices(environment, input, logger),
          // A presentation of its own: the crossing's is restored when a
          // viewer takes this computer.
          .makeDeparturePresentation = [&platform, &main,
                                        logger] { return makeDeparturePresentation(platform, main, logger); },
          .windowDiagnostics = std::move(windowDiagnostics),
      });
}

// The receiving side of pointer and keyboard sharing, and its hand-over with
// a viewer of this computer's shared windows.
std::shared_ptr<InputFeature> makeRemoteInput(Assembly& made, std::shared_ptr<WorkspaceInputServices> input,
                                              AppsFeature& apps) {
  auto& environment = made.environment;
  auto remoteInput = std::make_shared<InputFeature>(
      made.context, std::move(input),
      makeDeparturePresentation(environment.platform, environment.mainQueue, made.logger));
  // A viewer on a peer takes this computer's keyboard and pointer: the
  // controllers here let go first.
  apps.onIncomingFocus = [&remoteInput = *remoteInput](std::function<void()> proceed) {
    remoteInput.restoreDeparture(std::nullopt);
    remoteInput.releaseActiveInput(std::move(proceed));
  };
  // And a peer's pointer entering takes it back from such a viewer first.
  remoteInput->reclaimInput = [&apps](std::function<void()> done) { apps.reclaimIncomingInput(std::move(done)); };
  return remoteInput;
}

// The controlling side's services, shared by the pointer and the hand-off.
struct ControlServices {
  std::shared_ptr<WorkspaceInputServices> input;
  std::shared_ptr<platform::CursorPresentation> cursor;
  std::shared_ptr<platform::InputTap> tap;
};

std::shared_ptr<PointerFeature> makePointer(Assembly& made, const ControlServices& control,
                                            ArrangementFeature& arrangement, ClipboardFeature& clipboard,
                                            InputFeature& remoteInput, AppsFeature& apps) {
  auto& platform = made.environment.platform;
  auto& main = made.environment.mainQueue;
  return std::make_shared<PointerFeature>(
      made.context, PointerFeature::Links{
                        .input = control.input,
                        .cursor = control.cursor,
                        .tap = control.tap,
                        .hotKeys = [&platform, &main] { return platform.createHotKeys(main); },
                        .placement = [&arrangement](const Uuid& peer) { return arrangement.placement(peer); },
                        .mainDisplay = [&arrangement] { return arrangement.mainDisplay(); },
                        .displays = [&arrangement] { return arrangement.localDisplays(); },
                        .prepareClipboardPaste =
                            [&clipboard](const Uuid& peer, std::function<void(bool)> done) {
                              clipboard.prepareClipboardPaste(peer, std::move(done));
                            },
                        .restoreDeparture = [&remoteInput] { remoteInput.restoreDeparture(std::nullopt); },
                        .yieldSharedWindowInput = [&apps] { apps.yieldInput(); },
                    });
}

std::shared_ptr<HandoffFeature> makeHandoff(Assembly& made, const ControlServices& control,
                                            ArrangementFeature& arrangement) {
  return std::make_shared<HandoffFeature>(
      made.context, HandoffFeature::Links{.input = control.input,
                                          .cursor = control.cursor,
                                          .tap = control.tap,
                                          .mainDisplay = [&arrangement] { return arrangement.mainDisplay(); }});
}

// Presence, proximity and the permissions, which share the Bluetooth radio.
void makePresenceAndPermissions(Assembly& made, WorkspaceFeatures& features) {
  auto& environment = made.environment;
  auto& platform = environment.platform;
  auto& main = environment.mainQueue;
  const bool installed = environment.launchedFromApplications;
  auto presenceServices = environment.presenceServices ? environment.presenceServices()
                                                       : makeWorkspacePresenceServices(platform, main, made.logger);
  auto radio = presenceServices.radio;
  features.presence = std::make_shared<PresenceFeature>(made.context, std::move(presenceServices),
                                                        environment.makeQueue);
  features.proximity = std::make_shared<ProximityFeature>(made.context, radio, environment.localization, installed);
  features.permissions = std::make_shared<PermissionsFeature>(
      made.context,
      serviceOrLog(platform.createNativePermissionCheck(main), made.logger,
                   "No permission checks ({}); sharing waits for grants that cannot be read"),
      environment.localNetworkListens, radio.get(), installed, environment.permissionResume);
}

// The screen view and the features that follow it or cross into it.
void linkScreen(const WorkspaceFeatures& features) {
  auto& view = *features.view;
  auto& arrangement = *features.arrangement;
  features.input->onPointerApplied = [&view](const Uuid& peer) { view.scheduleCursorSample(peer); };
  features.input->mainDisplay = [&arrangement] { return arrangement.mainDisplay(); };
  features.pointer->setScreen(view);
  features.pointer->setViewEscape(view.viewEscape());
  features.handoff->setScreen(view);
  view.setCrossing(*features.pointer);
  features.proximity->setScreen(view);
}

// The arrangement follows the lid; the pointer follows the arrangement;
// proximity follows this computer's movement.
void linkPresence(const WorkspaceFeatures& features) {
  auto& arrangement = *features.arrangement;
  arrangement.onChanged = [&pointer = *features.pointer] { pointer.refreshWorkspacePointer(); };
  arrangement.currentLid = [&presence = *features.presence] { return presence.currentLid(); };
  features.presence->setLinks({
      .lidChanged = [&arrangement](ScreenEnvironment::Lid lid) { arrangement.refreshLocalDisplayLayout(lid); },
      .localMovement = [&proximity = *features.proximity](bool departed) { proximity.localMovement(departed); },
      .screen = features.view.get(),
  });
}

// The permissions ask the proximity after Bluetooth and the pairing after
// the local network, and offer the first pairing.
void linkPermissions(const WorkspaceFeatures& features, SharedNetworkPathObserver& pathObserver) {
  auto& permissions = *features.permissions;
  auto& pairing = *features.pairing;
  permissions.setBluetooth({
      .returnToSetup = [&proximity = *features.proximity] { return proximity.bluetoothReturnsToSetup(); },
      .refresh = [&proximity = *features.proximity] { proximity.refreshBluetoothPermission(); },
      .recheck = [&proximity = *features.proximity] { proximity.recheckBluetoothPermission(); },
  });
  pairing.onNetworkAccess = [&permissions](std::optional<bool> access) { permissions.networkAccessReported(access); };
  pairing.localInterfaces = [&pathObserver] { return pathObserver.localInterfaces(); };
  permissions.offerFirstPairing = [&pairing](bool ready, bool foreground, bool pending) {
    return pairing.claimFirstPairing(ready, foreground, pending);
  };
}

// What the diagnostics report collects from the other features.
void linkDiagnostics(const WorkspaceFeatures& features) {
  auto& pointer = *features.pointer;
  auto& apps = *features.apps;
  features.diagnostics->setSources({
      .configureInput =
          [&pointer](const std::map<Uuid, double>& deadlines) { pointer.configureInputDiagnostics(deadlines); },
      .collectInput =
          [&pointer](std::function<void(std::map<Uuid, InputDiagnosticSnapshot>)> completion) {
            pointer.collectInputDiagnostics(std::move(completion));
          },
      .environment = [&presence = *features.presence] { return presence.reportedScreenEnvironment(); },
      .proximity =
          [&proximity = *features.proximity](const Uuid& peer) { return proximity.proximityDiagnosticSnapshot(peer); },
      .configureSharedWindows = [&apps](const std::map<Uuid, double>& deadlines,
                                        const Uuid& generation) { apps.configureDiagnostics(deadlines, generation); },
      .takeSharedWindows = [&apps](const Uuid& peer) { return apps.takeDiagnostics(peer); },
  });
}

}  // namespace

AssembledWorkspace assembleWorkspace(WorkspaceEnvironment environment) {
  auto& platform = environment.platform;
  auto& main = environment.mainQueue;
  const Logger logger{std::string(WorkspaceModel::kLogCategory)};

  auto hostInfo = serviceOrLog(platform.createHostInfo(), logger,
                               "No host facts ({}); the computer is named \"This Computer\"");
  auto* host = hostInfo.get();
  auto loginItems = serviceOrLog(platform.createLoginItems(), logger,
                                 "No login items ({}); start at login is unavailable");
  auto folderOpener = serviceOrLog(platform.createFolderOpener(main), logger,
                                   "No folder opener ({}); the diagnostics folder cannot be shown");
  auto identity = std::make_shared<const DeviceIdentity>(environment.stateDirectory);
  auto model = makeModel(environment, identity, std::move(hostInfo));
  Assembly made{environment, model->context(), logger, identity, host};

  // --- the features, in the system's order ---
  WorkspaceFeatures features;
  features.diagnostics = makeDiagnostics(made, std::move(folderOpener));
  features.pairing = makePairing(made);
  auto pasteboard = makePasteboard(environment, logger);
  features.clipboard = makeClipboard(made, pasteboard);
  features.files = makeFiles(made, pasteboard);
  auto input = makeInputServices(environment, logger);
  // The one recorder of shared-window diagnostics: application sharing and
  // its window captures record into it, the diagnostics report takes from it.
  auto windowDiagnostics = std::make_shared<SharedWindowDiagnostics>();
  auto sharing = makeScreenSharing(environment, windowDiagnostics, logger);
  features.view = makeScreenView(made, sharing, input);
  features.apps = makeApps(made, *features.view, sharing, *input, *features.clipboard, windowDiagnostics);
  features.input = makeRemoteInput(made, input, *features.apps);
  features.arrangement = std::make_shared<ArrangementFeature>(
      made.context, serviceOrNone(platform.createDisplayServices(main), "display-services", logger));
  const ControlServices control{
      .input = input,
      .cursor = serviceOrNone(platform.createCursorPresentation(), "cursor-presentation", logger),
      .tap = serviceOrNone(platform.createInputTap(), "input-tap", logger),
  };
  features.pointer = makePointer(made, control, *features.arrangement, *features.clipboard, *features.input,
                                 *features.apps);
  features.handoff = makeHandoff(made, control, *features.arrangement);
  makePresenceAndPermissions(made, features);
  features.updates = std::make_shared<UpdatesFeature>(made.context, environment.installedVersion);
  features.login = std::make_shared<LoginFeature>(made.context, std::move(loginItems), environment.userDefaults,
                                                  environment.launchedFromApplications);

  // --- the narrow links between them ---
  wireRealtimeInput(made.context.control.lane(), *features.input, *features.pointer, *features.handoff);
  linkScreen(features);
  linkPresence(features);
  linkPermissions(features, environment.pathObserver);
  linkDiagnostics(features);

  const bool canReceiveInput = features.input->canReceive();
  model->start({features.diagnostics, features.pairing, features.arrangement, features.input, features.pointer,
                features.handoff, features.clipboard, features.files, features.view, features.apps, features.proximity,
                features.presence, features.updates, features.permissions, features.login},
               *features.arrangement, *features.permissions, canReceiveInput);
  return {std::move(model), std::move(features)};
}

}  // namespace quandrel
