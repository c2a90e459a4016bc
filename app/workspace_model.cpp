// Construction of the workspace model: the stores, the identity, the lanes
// and the pairing service, the recovery when the peer or preference file
// cannot be read, the engine callbacks, trust for every lane, and listening.

#include "app/workspace_model.h"

#include "app/workspace_input_engines.h"
#include "app/workspace_model_view_engines.h"
#include "app/workspace_pointer_engines.h"
#include "app/workspace_presence_engines.h"

#include <algorithm>

#include "engine/settings/peer_preferences.h"
#include "engine/wire/localized_text.h"
#include "runtime/error.h"

namespace quandrel {

// The model's observers. Lives on the main queue only.
class WorkspaceModel::Publisher {
public:
  struct Entry {
    std::function<void()> willChange;
    bool active = true;
  };

  std::shared_ptr<Entry> add(std::function<void()> willChange) {
    auto entry = std::make_shared<Entry>(Entry{std::move(willChange)});
    entries_.push_back(entry);
    return entry;
  }

  void announce() {
    // Observers may come and go while they are told.
    auto entries = entries_;
    for (const auto& entry : entries) {
      if (entry->active) entry->willChange();
    }
    std::erase_if(entries_, [](const auto& entry) { return !entry->active; });
  }

private:
  std::vector<std::shared_ptr<Entry>> entries_;
};

std::shared_ptr<WorkspaceModel> WorkspaceModel::make(WorkspaceEnvironment environment) {
  std::shared_ptr<WorkspaceModel> model(new WorkspaceModel(std::move(environment)));
  model->construct();
  return model;
}

WorkspaceModel::WorkspaceModel(WorkspaceEnvironment environment)
    : environment_(std::move(environment)), publisher_(std::make_unique<Publisher>()) {}

// Releasing the model stops nothing: stopping is the job of `setListening`,
// `stopInput` and `terminate`, which run while it is alive. Its engines are
// released with it, each silently (runtime/engine.h).
WorkspaceModel::~WorkspaceModel() { cancelTimers(); }

std::unique_ptr<WorkspaceModel::Observation> WorkspaceModel::observe(std::function<void()> willChange) {
  return std::make_unique<Observation>([entry = publisher_->add(std::move(willChange))] { entry->active = false; });
}

void WorkspaceModel::announce() { publisher_->announce(); }

std::shared_ptr<WorkItem> WorkspaceModel::afterOnMain(double seconds, std::function<void(WorkspaceModel&)> work) {
  auto handle = std::make_shared<WorkItem>();
  auto timer = environment_.mainClock.after(
      seconds, [weak = weak_from_this(), handle, work = std::move(work), &main = environment_.mainQueue] {
        main.async([weak, handle, work] {
          auto self = weak.lock();
          if (self && !handle->isCancelled()) work(*self);
        });
      });
  handle->setCancelHook([timer] { timer->cancel(); });
  return handle;
}

void WorkspaceModel::construct() {
  const auto& root = environment_.stateDirectory;
  localizeInitialTexts();
  if (auto made = environment_.platform.createHostInfo()) {
    hostInfo_ = std::move(*made);
  } else {
    logger_.notice("No host facts ({}); the computer is named \"{}\"", {pub(made.error().reason), pub(kFallbackComputerName)});
  }
  buildLoginItems();
  buildDiagnosticsExchange();
  peerStore_ = std::make_unique<PeerStore>(root);
  preferencesStore_ = std::make_unique<WorkspacePreferencesStore>(root);
  identity_ = std::make_shared<const DeviceIdentity>(root);

  PeerTransport::Options control;
  control.kind = LaneKind::control;
  control.listenPort = environment_.ports.control;
  control.discover = true;
  control.serviceType = "_quandrel._tcp";
  control.inputPort = environment_.ports.input;
  control.installedVersion = environment_.installedVersion;
  transport_ = PeerTransport::make(identity_, control,
                                   PeerTransport::Services{
                                       .network = environment_.network,
                                       .mainQueue = environment_.mainQueue,
                                       .makeQueue = environment_.makeQueue,
                                       .recorder = environment_.recorder,
                                       .discovery = platform::serviceDiscoveryFactory(environment_.platform),
                                       .pathObserver = environment_.pathObserver,
                                   });
  pairing_ = PairingCoordinator::make(identity_, std::string(kInitialPairingName), environment_.ports.pairing, false,
                                      PairingCoordinator::Services{
                                          .makeQueue = environment_.makeQueue,
                                          .mainQueue = environment_.mainQueue,
                                          .network = environment_.network,
                                          .discovery = platform::serviceDiscoveryFactory(environment_.platform),
                                          .localInterfaces = [&observer = environment_.pathObserver] {
                                            return observer.localInterfaces();
                                          },
                                          .hostInfo = hostInfo_.get(),
                                      });
  buildClipboard();
  buildFileTransfer();
  buildRemoteView();
  buildPointerAndKeyboard();
  buildPointer();
  wireRealtimeInput();

  loadPeers();
  loadPreferences();
  ensureUniquePlacements();
  pairing_->setName(advertisedName());
  buildPresence();
  refreshDesktopShortcuts(false);
  wireControlLane();
  wirePairing();
  giveLanesTrust();
  buildPermissions();
  presentPermissionsAtStart();
  setListening(true);
  configureStartAtLogin();
  applyDiagnosticsDefaults();
}

// --- engine seams, in the order the engines join ---

// The paired diagnostics exchange is built in workspace_model_diagnostics.cpp.
// The file lane ("Transfers" in the state folder, port 42472, paste-only),
// the file-clipboard monitor and the remote file pasteboard join here.
// The file lane is built in workspace_model_files.cpp, after the clipboard
// lane (workspace_model_clipboard.cpp), whose pasteboard it shares.
// The view and video lanes are built in workspace_model_view.cpp;
// application sharing joins after them.
// Keep-awake, the closed-lid client, the screen environment monitor and its
// request loop, screen hand-off recovery and Bluetooth proximity are built in
// workspace_model_presence.cpp.

// --- peers and preferences ---

void WorkspaceModel::loadPeers() {
  try {
    state_.peers = peerStore_->load();
  } catch (const std::exception& error) {
    logger_.error("Paired-device file unreadable: {}", {pub(error.what())});
    state_.peers.clear();
    state_.error = localizedText(kPeersUnreadable);
  }
}

void WorkspaceModel::loadPreferences() {
  try {
    preferences_ = preferencesStore_->load();
    return;
  } catch (const std::exception& error) {
    logger_.error("Workspace settings file unreadable: {}", {pub(error.what())});
  }
  // Recovery: every loaded peer with every sharing direction off. The file
  // is left as it is; the next successful save replaces it.
  preferences_ = WorkspacePreferences();
  const PeerPreferences recovery(HandoffEdge::right, DevicePlacement::right, false, false, false, true, false, false,
                                 false, false, RemoteViewQuality::balanced, false);
  for (const auto& peer : state_.peers) preferences_.set(recovery, peer.id());
  state_.error = localizedText(kPreferencesUnreadable);
}

std::string WorkspaceModel::computerName() const {
  if (hostInfo_) {
    if (auto name = hostInfo_->computerName(); !name.empty()) return name;
  }
  return std::string(kFallbackComputerName);
}

std::string WorkspaceModel::advertisedName() const {
  if (preferences_.localName && !preferences_.localName->empty()) return *preferences_.localName;
  return computerName();
}

// --- wiring ---

void WorkspaceModel::wireControlLane() {
  transport_->onStatus = weakly(&WorkspaceModel::controlStatus);
  transport_->onConnectionIssue = weakly(&WorkspaceModel::controlConnectionIssue);
  transport_->onKeyboardLayoutCapability = weakly(&WorkspaceModel::controlKeyboardCapability);
  transport_->onNetworkChange = weakly(&WorkspaceModel::controlNetworkChange);
  transport_->onReady = weakly(&WorkspaceModel::controlReady);
  transport_->onInstalledVersion = weakly(&WorkspaceModel::controlInstalledVersion);
  transport_->onClosed = weakly(&WorkspaceModel::controlClosed);
  transport_->onMessage = weakly(&WorkspaceModel::controlMessage);
  pairing_->onNetworkAccess = weakly(&WorkspaceModel::networkAccessChanged);
}

void WorkspaceModel::giveLanesTrust() {
  // In order: control, file, clipboard, view stream, view datagrams.
  transport_->updateTrust(state_.peers);
  if (files_) files_->updateTrust(state_.peers);
  if (clipboard_) clipboard_->updateTrust(state_.peers);
  if (view_) view_->coordinator->updateTrust(state_.peers);
}

}  // namespace quandrel
