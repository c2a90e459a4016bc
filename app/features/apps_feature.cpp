#include "app/features/apps_feature.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "app/features/shared_applications_step.h"

#include "engine/input/native_input_receiver.h"
#include "engine/video/shared_window_diagnostics.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

AppsStatus statusOf(RemoteAppStatus status) {
  switch (status) {
    case RemoteAppStatus::channelReconnecting:
      return AppsStatus::channelReconnecting;
    case RemoteAppStatus::noAnswer:
      return AppsStatus::noAnswer;
    case RemoteAppStatus::notAllowed:
      return AppsStatus::notAllowed;
    case RemoteAppStatus::tooManyApplications:
      return AppsStatus::tooManyApplications;
    case RemoteAppStatus::tooManyWindows:
      return AppsStatus::tooManyWindows;
    case RemoteAppStatus::windowUnavailable:
      return AppsStatus::windowUnavailable;
    case RemoteAppStatus::focusUnavailable:
      return AppsStatus::focusUnavailable;
    case RemoteAppStatus::windowClosed:
      return AppsStatus::windowClosed;
  }
  return AppsStatus::none;
}

// The presenter's requests, made of the coordinator.
class CoordinatorAppRequests final : public SharedAppRequests {
public:
  explicit CoordinatorAppRequests(RemoteApplicationCoordinator& coordinator) : coordinator_(coordinator) {}
  void open(const std::string& bundle, const Uuid& peer, bool activate) override {
    coordinator_.open(bundle, peer, activate);
  }
  void closeApplication(const std::string& bundle, const Uuid& peer) override {
    coordinator_.closeApplication(bundle, peer);
  }
  void viewWindow(const RemoteApplicationWindow& window, const Uuid& peer, RemoteViewQuality quality) override {
    coordinator_.viewWindow(window, peer, quality);
  }
  void closeWindow(std::uint32_t window, const Uuid& peer) override { coordinator_.closeWindow(window, peer); }
  void resize(std::uint32_t window, const Uuid& peer, const DisplayPacket& size,
              std::optional<std::uint64_t> sequence) override {
    coordinator_.resize(window, peer, size, sequence);
  }
  void presented(const RemoteViewFrame& frame, const Uuid& peer) override { coordinator_.presented(frame, peer); }
  void decodingFailed(const RemoteViewFrame& frame, const Uuid& peer, bool codecFailure) override {
    coordinator_.decodingFailed(frame, peer, codecFailure);
  }
  void focus(std::uint32_t window, const Uuid& peer) override { coordinator_.focus(window, peer); }
  void blur(std::optional<std::uint32_t> window, std::optional<Uuid> peer) override { coordinator_.blur(window, peer); }
  void input(const InputPacket& packet, std::uint32_t window, const Uuid& peer,
             const std::optional<std::string>& layout) override {
    coordinator_.input(packet, window, peer, layout);
  }

private:
  RemoteApplicationCoordinator& coordinator_;
};

// A frame a viewer presented, into the program's shared-window recorder;
// a geometry that does not decode is dropped (the recorder refuses an
// invalid one).
void recordPresented(SharedWindowDiagnostics& recorder, const Uuid& peer, const Uuid& generation,
                     const RemoteViewFrame& frame, const json::Json& geometry, double now) {
  SharedWindowGeometry decoded;
  try {
    decoded = SharedWindowGeometry::fromJson(geometry);
  } catch (const std::exception&) {
    return;
  }
  const double wallTime = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  recorder.record(peer, generation, frame.session, frame.sequence, decoded, frame.byteCount, now, wallTime);
}

// The receiver of a viewer's input into this computer's shared windows: a
// window-scoped one of its own beside the crossing's receiver. None without
// the services it posts through.
std::function<std::shared_ptr<NativeInputReceiver>()> windowInputReceiverFactory(
    WorkspaceContext& context, const std::shared_ptr<WorkspaceInputServices>& input) {
  if (!input || !input->poster || !input->permissions || !input->cursor) return nullptr;
  return [&context, input]() -> std::shared_ptr<NativeInputReceiver> {
    return NativeInputReceiver::make({
        .makeQueue = context.makeQueue,
        .mainQueue = context.mainQueue,
        .poster = *input->poster,
        .permissions = *input->permissions,
        .cursor = *input->cursor,
        .selectLayout = input->layouts ? KeyboardLayouts::onMainQueue(input->layouts, context.mainQueue) : nullptr,
        .windowScopedInput = true,
    });
  };
}

// This computer's pointer for a viewer on a peer, on a departure
// presentation of its own: hidden with the keyboard focus left where it is
// (on the shared window).
class DepartureCursorPresentation final : public SharedAppCursorPresentation {
public:
  explicit DepartureCursorPresentation(std::shared_ptr<DesktopDeparturePresentation> departure)
      : departure_(std::move(departure)) {}
  ~DepartureCursorPresentation() override { departure_->onLocalActivity = nullptr; }

  void leave(const Uuid& session) override {
    departure_->leave(session, DesktopDeparturePolicy{.hideCursor = true, .clearFocus = false});
  }
  void restore() override { departure_->restore(std::nullopt); }
  void setOnLocalActivity(std::function<void()> handler) override { departure_->onLocalActivity = std::move(handler); }

private:
  std::shared_ptr<DesktopDeparturePresentation> departure_;
};

std::function<std::shared_ptr<SharedAppCursorPresentation>()> cursorPresentationFactory(
    std::function<std::shared_ptr<DesktopDeparturePresentation>()> makeDeparture) {
  if (!makeDeparture) return nullptr;
  return [makeDeparture = std::move(makeDeparture)]() -> std::shared_ptr<SharedAppCursorPresentation> {
    auto departure = makeDeparture();
    if (!departure) return nullptr;
    return std::make_shared<DepartureCursorPresentation>(std::move(departure));
  };
}

// Names ignoring case: folded, composed.
std::string sortKey(const std::string& name) {
  const std::string composed = nfc(name).value_or(name);
  return caseFold(composed).value_or(composed);
}

}  // namespace

AppsFeature::AppsFeature(WorkspaceContext& context, Services services)
    : WorkspaceFeature(context),
      inventory_(context.makeQueue(std::string(kInventoryQueueLabel), QueuePriority::userInteractive)),
      scheduler_(std::make_unique<MainQueueScheduler>(context.clock, context.mainQueue)),
      lane_(std::make_unique<RemoteViewAppLane>(services.view)),
      input_(services.input),
      windowDiagnostics_(std::move(services.windowDiagnostics)) {
  coordinator_ = RemoteApplicationCoordinator::make({
      .lane = *lane_,
      .mainQueue = context.mainQueue,
      .scheduler = *scheduler_,
      .inventoryQueue = inventory_->queue(),
      .windows = std::move(services.windows),
      .applications = std::move(services.applications),
      .ownProcess = services.ownProcess,
      .makeWindowSource = std::move(services.makeWindowSource),
      .makeInputReceiver = windowInputReceiverFactory(context, services.input),
      .diagnostics = windowDiagnostics_.get(),
      .makeCursorPresentation = cursorPresentationFactory(std::move(services.makeDeparturePresentation)),
      .layouts = input_ ? input_->inputSources.get() : nullptr,
  });
  coordinator_->onCatalogue = weakly(&AppsFeature::catalogueArrived);
  coordinator_->onWindows = weakly(&AppsFeature::windowsArrived);
  coordinator_->onStatus = weakly(&AppsFeature::statusReported);
  coordinator_->onSharingAvailability = weakly(&AppsFeature::sharingChanged);
  coordinator_->excludeChildWindows = [this, life = life()](const Uuid& peer) {
    return life.lock() && context_.settings.peer(peer).excludesSharedAppChildWindows();
  };
  coordinator_->onIncomingFocus = [this, life = life()](std::function<void()> proceed) {
    // The handler may be asked from any queue; the hand-over happens on the
    // main queue, and `proceed` runs even when the feature is gone.
    context_.mainQueue.async([this, life, proceed = std::move(proceed)]() mutable {
      if (!life.lock()) return proceed();
      incomingFocus(std::move(proceed));
    });
  };
  if (services.prepareClipboardPaste) {
    coordinator_->prepareClipboardPaste = [life = life(), prepare = std::move(services.prepareClipboardPaste)](
                                              const Uuid& peer, std::function<void(bool)> completion) {
      if (!life.lock()) return completion(false);
      prepare(peer, std::move(completion));
    };
  }
  keyboardLayout_ = std::move(services.keyboardLayout);
  sharingChanged(coordinator_->sharingAvailable());
  requests_ = std::make_unique<CoordinatorAppRequests>(*coordinator_);
  processes_ = std::move(services.processes);
  if (processes_ && !services.viewers.program.empty()) {
    presenter_ = std::make_unique<RemoteAppsPresenter>(RemoteAppsPresenter::Services{
        .root = services.stateDirectory,
        .apps = *requests_,
        .processes = processes_.get(),
        .viewerProgram = services.viewers.program,
        .desktopEntry = std::move(services.viewers.desktopEntry),
        .badge = std::move(services.viewers.badge),
        .programIcon = std::move(services.viewers.programIcon),
        .menuFolder = services.viewers.menuFolder,
        .clock = context.clock,
        .mainQueue = context.mainQueue,
        .noWindowText = std::move(services.viewers.noWindowText),
        .keyboardLayout = keyboardLayout_,
        .recordPresentation =
            [clock = &context.clock, recorder = windowDiagnostics_](
                const Uuid& peer, const Uuid& generation, const RemoteViewFrame& frame, const json::Json& geometry) {
              if (recorder) recordPresented(*recorder, peer, generation, frame, geometry, clock->now());
            },
    });
    presenter_->onUserClosed = guarded<const Uuid&, const std::string&>(
        [this](const Uuid& peer, const std::string& bundle) { disableSharedApp(bundle, peer); });
    coordinator_->onFrame = guarded<const Uuid&, const RemoteApplicationWindow&, const RemoteViewFrame&, const Bytes&>(
        [this](const Uuid& peer, const RemoteApplicationWindow& window, const RemoteViewFrame& frame,
               const Bytes& data) {
          if (presenter_) presenter_->frame(peer, window, frame, data);
        });
    coordinator_->onResized =
        guarded<const Uuid&, std::uint32_t, std::uint64_t, const std::optional<RemoteApplicationWindow>&, bool>(
            [this](const Uuid& peer, std::uint32_t window, std::uint64_t sequence,
                   const std::optional<RemoteApplicationWindow>& actual, bool succeeded) {
              if (presenter_) presenter_->resized(peer, window, sequence, actual, succeeded);
            });
    coordinator_->onWindowEnded = guarded<const Uuid&, std::uint32_t>([this](const Uuid& peer, std::uint32_t window) {
      if (presenter_) presenter_->windowEnded(peer, window);
    });
    coordinator_->onClosed = guarded<const Uuid&>([this](const Uuid& peer) {
      if (presenter_) presenter_->close(peer, std::nullopt);
    });
    coordinator_->onCursor = guarded<const Uuid&, std::uint32_t, const RemoteCursorAppearance&>(
        [this](const Uuid& peer, std::uint32_t window, const RemoteCursorAppearance& appearance) {
          if (presenter_) presenter_->cursor(peer, window, appearance);
        });
  }
  coordinator_->onFocus = weakly(&AppsFeature::focusAnswered);
  // The view coordinator reports connections on the main queue, in order
  // with the messages its hooks hand on: a peer's epoch is recorded before
  // the first message of its connection is handled.
  if (auto view = services.view.lock()) {
    view->onApplicationConnected = weakly(&AppsFeature::linkConnected);
    view->onApplicationDisconnected = weakly(&AppsFeature::linkDisconnected);
  }
}

AppsFeature::~AppsFeature() {
  presenter_.reset();
  coordinator_->stop();
  coordinator_.reset();
}

// --- life cycle ---

// Viewing this computer's applications needs the screen right, a window
// list also the control right.
void AppsFeature::rulesApplied(const WorkspaceRules& rules) {
  std::set<Uuid> screen;
  std::set<Uuid> input;
  for (const auto& [peer, policy] : rules) {
    if (policy.shareScreen) screen.insert(peer);
    if (policy.receiveInput) input.insert(peer);
  }
  coordinator_->authorize(std::move(screen), std::move(input));
  refreshLayoutSync();
}

// Also the peers that take the clipboard only right before a paste: a paste
// typed into one of their windows waits for it.
void AppsFeature::refreshLayoutSync() {
  std::set<Uuid> following;
  std::set<Uuid> pasteSharing;
  for (const auto& peer : context_.peers.list()) {
    const PeerPreferences rules = context_.settings.peer(peer.id());
    const bool sync = rules.synchronizesKeyboardLayout();
    if (sync) following.insert(peer.id());
    if (presenter_) presenter_->setLayoutSync(sync, peer.id());
    if (!rules.sendClipboard && rules.sharesOnPaste()) pasteSharing.insert(peer.id());
  }
  coordinator_->keyboardLayout(keyboardLayout_ ? keyboardLayout_() : std::nullopt, std::move(following));
  coordinator_->setPasteSharingPeers(std::move(pasteSharing));
}

// A granted focus clears what the peer's status said; a refusal leaves it.
void AppsFeature::focusAnswered(const Uuid& peer, std::uint32_t window, bool granted) {
  if (granted) change([&](WorkspaceState& s) { s.apps.status[peer] = AppsStatus::none; });
  if (presenter_) presenter_->focused(peer, window, granted);
}

void AppsFeature::incomingFocus(std::function<void()> proceed) {
  if (!onIncomingFocus) return proceed();
  onIncomingFocus(std::move(proceed));
}

void AppsFeature::yieldInput() {
  if (presenter_) presenter_->yieldInput();
}

// The presenter marks the frames it forwards; the coordinator reads the
// recorder itself for the peers' input.
void AppsFeature::configureDiagnostics(const std::map<Uuid, double>& deadlines, const Uuid& generation) {
  if (windowDiagnostics_) windowDiagnostics_->configure(deadlines, generation, now());
  if (presenter_) presenter_->configureDiagnostics(deadlines, generation);
}

std::optional<SharedWindowDiagnosticSnapshot> AppsFeature::takeDiagnostics(const Uuid& peer) {
  if (!windowDiagnostics_) return std::nullopt;
  return windowDiagnostics_->take(peer, now());
}

void AppsFeature::reclaimIncomingInput(std::function<void()> done) {
  coordinator_->yieldIncomingInput(
      [&main = context_.mainQueue, done = std::move(done)]() mutable { main.async(std::move(done)); });
}

void AppsFeature::stopped() {
  coordinator_->stop();
  change([](WorkspaceState& s) { s.apps.connected.clear(); });
}

// The presenter goes first, closing its viewers while the coordinator can
// still end their streams; the coordinator's closings that follow find none.
void AppsFeature::terminating() {
  presenter_.reset();
  coordinator_->stop();
}

void AppsFeature::peerForgotten(const Uuid& peer) {
  if (presenter_) presenter_->forget(peer, std::nullopt);
  coordinator_->close(peer);
  change([&](WorkspaceState& s) {
    s.apps.catalogues.erase(peer);
    s.apps.status.erase(peer);
  });
}

// A peer that stops allowing shared apps offers none; one that starts to is
// asked at once.
void AppsFeature::accessChanged(const Uuid& peer, const std::optional<WorkspaceAccess>& previous) {
  const auto& access = state().workspace.peerAccess;
  const auto current = access.find(peer);
  if (current == access.end()) return;
  switch (sharedApplicationsStep(previous, current->second, state().apps.connected.contains(peer))) {
    case SharedApplicationsStep::closeAll:
      if (presenter_) presenter_->close(peer, std::nullopt);
      change([&](WorkspaceState& s) {
        s.apps.catalogues.erase(peer);
        s.apps.status.erase(peer);
      });
      return;
    case SharedApplicationsStep::browse:
      return browseApps(peer);
    case SharedApplicationsStep::none:
      return;
  }
}

// --- operations ---

std::vector<RemoteApplication> AppsFeature::availableSharedApps(const Uuid& peer) const {
  const auto& catalogues = state().apps.catalogues;
  const auto found = catalogues.find(peer);
  if (found == catalogues.end()) return {};
  std::vector<std::pair<std::string, RemoteApplication>> keyed;
  for (const auto& app : found->second) {
    if (app.isNativeSource()) keyed.emplace_back(sortKey(app.name), app);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RemoteApplication> sorted;
  for (auto& [key, app] : keyed) sorted.push_back(std::move(app));
  return sorted;
}

void AppsFeature::browseApps(const Uuid& peer) {
  if (!accessAllows(peer)) {
    logger().notice("App catalogue not requested peer={}: its access forbids shared apps", {pub(peer.toString())});
    return;
  }
  change([&](WorkspaceState& s) { s.apps.status[peer] = AppsStatus::loading; });
  coordinator_->requestCatalogue(peer);
}

bool AppsFeature::accessAllows(const Uuid& peer) const {
  const auto& access = state().workspace.peerAccess;
  const auto found = access.find(peer);
  return found == access.end() || found->second.sharedApps();
}

// --- reports ---

void AppsFeature::linkConnected(const Uuid& peer, const Uuid& epoch) {
  coordinator_->connected(peer, epoch);
  change([&](WorkspaceState& s) { s.apps.connected.insert(peer); });
  browseApps(peer);
}

void AppsFeature::linkDisconnected(const Uuid& peer) {
  if (presenter_) pending_[peer] = presenter_->openApplications(peer);
  coordinator_->disconnected(peer);
  change([&](WorkspaceState& s) { s.apps.connected.erase(peer); });
}

void AppsFeature::catalogueArrived(const Uuid& peer, const std::vector<RemoteApplication>& applications) {
  logger().notice("App catalogue received peer={} count={}",
                  {pub(peer.toString()), pub(static_cast<std::int64_t>(applications.size()))});
  change([&](WorkspaceState& s) {
    s.apps.catalogues[peer] = applications;
    s.apps.status[peer] = applications.empty() ? AppsStatus::noApplications : AppsStatus::none;
  });
  followCatalogue(peer, applications);
}

void AppsFeature::followCatalogue(const Uuid& peer, const std::vector<RemoteApplication>& applications) {
  if (!presenter_) return;
  pending_.erase(peer);
  for (const auto& open : presenter_->openApplications(peer)) {
    const bool offered = std::any_of(applications.begin(), applications.end(),
                                     [&](const RemoteApplication& app) { return app.id == open.id; });
    if (!offered) presenter_->close(peer, open.id);
  }
  if (!context_.peers.find(peer)) return;
  const auto remembered = context_.settings.peer(peer).sharedApplications.value_or(std::vector<std::string>{});
  for (const auto& app : applications) {
    if (std::find(remembered.begin(), remembered.end(), app.id) != remembered.end()) openSharedApp(app, peer, false);
  }
}

void AppsFeature::openSharedApp(const RemoteApplication& app, const Uuid& peer, bool activate) {
  if (!app.isValid() || !app.isNativeSource() || !accessAllows(peer)) return;
  if (presenter_) presenter_->setLayoutSync(context_.settings.peer(peer).synchronizesKeyboardLayout(), peer);
  const bool saved = context_.settings.savePeer(peer, [&](PeerPreferences& preferences) {
    auto& bundles = preferences.sharedApplications.emplace(
        preferences.sharedApplications.value_or(std::vector<std::string>{}));
    if (std::find(bundles.begin(), bundles.end(), app.id) == bundles.end()) bundles.push_back(app.id);
    auto& names = preferences.sharedApplicationNames.emplace(
        preferences.sharedApplicationNames.value_or(std::map<std::string, std::string>{}));
    names[app.id] = app.name;
  });
  if (!saved) return;
  if (state().apps.connected.contains(peer)) return openViewer(app, peer, activate);
  auto& queued = pending_[peer];
  if (std::none_of(queued.begin(), queued.end(), [&](const RemoteApplication& q) { return q.id == app.id; })) {
    queued.push_back(app);
  }
  change([&](WorkspaceState& s) { s.apps.status[peer] = AppsStatus::waitingForReconnect; });
}

void AppsFeature::openViewer(const RemoteApplication& app, const Uuid& peer, bool activate) {
  if (!presenter_) {
    change([&](WorkspaceState& s) { s.apps.status[peer] = AppsStatus::viewerFailed; });
    return;
  }
  if (!presenter_->open(peer, app, activate, context_.peers.displayName(peer, preferences()))) {
    logger().error("Viewer not started peer={}", {pub(peer.toString())});
    change([&](WorkspaceState& s) { s.apps.status[peer] = AppsStatus::viewerFailed; });
  }
}

void AppsFeature::disableSharedApp(const std::string& bundle, const Uuid& peer) {
  context_.settings.savePeer(peer, [&](PeerPreferences& preferences) { preferences.removeSharedApplication(bundle); });
  if (presenter_) presenter_->forget(peer, bundle);
}

void AppsFeature::windowsArrived(const Uuid& peer, const std::string& bundle,
                                 const std::vector<RemoteApplicationWindow>& windows,
                                 const std::optional<Bytes>& icon) {
  if (presenter_) presenter_->windows(peer, bundle, windows, icon);
  change([&](WorkspaceState& s) {
    auto& status = s.apps.status[peer];
    if (windows.empty()) {
      status = AppsStatus::openWindowThere;
    } else if (status == AppsStatus::openWindowThere) {
      status = AppsStatus::none;
    }
  });
}

void AppsFeature::statusReported(const Uuid& peer, RemoteAppStatus status) {
  change([&](WorkspaceState& s) { s.apps.status[peer] = statusOf(status); });
}

void AppsFeature::sharingChanged(bool available) {
  change(
      [&](WorkspaceState& s) { s.apps.sharing = available ? AppsSharing::available : AppsSharing::noWindowManager; });
}

}  // namespace quandrel
