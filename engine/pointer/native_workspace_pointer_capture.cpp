#include "engine/pointer/native_workspace_pointer_capture.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quandrel {

namespace {

constexpr std::string_view kLocalDisplayName = "This Computer";
constexpr std::string_view kOccupiedPrefix = "occupied:";
constexpr std::string_view kUnavailablePeer = "unavailable";

bool isUsableTargetDisplay(const DisplayPacket& display) {
  const auto inRange = [](double value) {
    return std::isfinite(value) && std::abs(value) <= DisplayPacket::kMaximumCoordinate;
  };
  const auto isSide = [](double value) {
    return std::isfinite(value) && value > 0 && value <= DisplayPacket::kMaximumCoordinate;
  };
  return inRange(display.x) && inRange(display.y) && isSide(display.width) && isSide(display.height);
}

bool hasCell(const std::vector<DisplayTile>& tiles, std::int64_t column, std::int64_t row) {
  return std::any_of(tiles.begin(), tiles.end(),
                     [&](const DisplayTile& tile) { return tile.column == column && tile.row == row; });
}

}  // namespace

std::optional<NativeWorkspacePointerCapture::Layout> NativeWorkspacePointerCapture::layout(
    const DisplayPacket& source, const std::vector<WorkspacePointerTarget>& targets,
    std::vector<LocalWorkspaceDisplay> localDisplays, const std::vector<DevicePlacement>& occupiedPlacements) {
  if (!source.isValid() || targets.empty()) return std::nullopt;
  Layout result;
  result.source = source;
  result.occupiedPlacements = occupiedPlacements;
  if (localDisplays.empty()) {
    localDisplays.push_back(LocalWorkspaceDisplay{std::string(LocalWorkspaceDisplay::kMainId),
                                                  std::string(kLocalDisplayName), false, source, 0, 0});
  }
  std::vector<DisplayTile> tiles;
  for (const auto& display : localDisplays) {
    tiles.push_back({display.id, std::string(LocalWorkspaceDisplay::kMainId), display.column, display.row,
                     Size{display.bounds.width, display.bounds.height}});
  }
  for (const auto& target : targets) {
    if (!isUsableTargetDisplay(target.display)) return std::nullopt;
    const std::string key = target.peer.toString();
    const auto [found, inserted] = result.targetByID.emplace(key, target);
    if (!inserted && found->second != target) return std::nullopt;
    tiles.push_back({key, key, target.placement.column(), target.placement.row(),
                     Size{target.display.width, target.display.height}});
  }
  for (const auto& cell : occupiedPlacements) {
    if (hasCell(tiles, cell.column(), cell.row())) continue;
    std::string id(kOccupiedPrefix);
    id += std::to_string(cell.column());
    id += ':';
    id += std::to_string(cell.row());
    tiles.push_back({std::move(id), std::string(kUnavailablePeer), cell.column(), cell.row(),
                     Size{source.width, source.height}});
  }
  result.localDisplays = std::move(localDisplays);
  try {
    result.topology = Topology(std::move(tiles));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return result;
}

std::shared_ptr<NativeWorkspacePointerCapture> NativeWorkspacePointerCapture::make(
    const DisplayPacket& source, const std::vector<WorkspacePointerTarget>& targets,
    const std::vector<LocalWorkspaceDisplay>& localDisplays, const std::vector<DevicePlacement>& occupied,
    std::shared_ptr<platform::InputTap> tap, std::unique_ptr<CursorOwnership> cursorOwnership,
    Environment environment) {
  auto configured = layout(source, targets, localDisplays, occupied);
  if (!configured || !tap || !cursorOwnership) return nullptr;
  return std::shared_ptr<NativeWorkspacePointerCapture>(new NativeWorkspacePointerCapture(
      std::move(*configured), std::move(tap), std::move(cursorOwnership), std::move(environment)));
}

WorkspacePointerCaptureFactory NativeWorkspacePointerCapture::factory(
    std::shared_ptr<platform::InputTap> tap, std::shared_ptr<platform::CursorPresentation> presentation,
    Environment environment) {
  return [tap = std::move(tap), presentation = std::move(presentation), environment = std::move(environment)](
             const DisplayPacket& source, const std::vector<WorkspacePointerTarget>& targets,
             const std::vector<LocalWorkspaceDisplay>& localDisplays,
             const std::vector<DevicePlacement>& occupied) -> std::shared_ptr<WorkspacePointerCapture> {
    return make(source, targets, localDisplays, occupied, tap,
                std::make_unique<CursorOwnership>(CursorOwnership::Operations::system(presentation)), environment);
  };
}

NativeWorkspacePointerCapture::NativeWorkspacePointerCapture(Layout layout, std::shared_ptr<platform::InputTap> tap,
                                                             std::unique_ptr<CursorOwnership> cursorOwnership,
                                                             Environment environment)
    : environment_(std::move(environment)),
      tap_(std::move(tap)),
      cursorOwnership_(std::move(cursorOwnership)),
      source_(layout.source),
      layout_(std::move(layout)),
      keyRepeat_(environment_.keyRepeat.value_or(SourceKeyRepeat{})) {
  if (!environment_.inputSourceChords) {
    environment_.inputSourceChords = [] { return InputSourceShortcuts::shared().chords(); };
  }
}

NativeWorkspacePointerCapture::~NativeWorkspacePointerCapture() {
  // Destroying the loop stops it and waits for its thread (unless this runs
  // there); its handlers hold the capture weakly and do nothing now, so the
  // completions still queued are answered here. The cursor ownership gives
  // the cursor back as it goes.
  std::unique_ptr<platform::InputTap::Loop> loop;
  std::vector<std::function<void()>> completions;
  {
    std::lock_guard guard(lock_);
    loop = std::move(loop_);
    completions = std::exchange(returnCompletions_, {});
  }
  loop.reset();
  for (auto& completion : completions) completion();
}

void NativeWorkspacePointerCapture::connect(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

void NativeWorkspacePointerCapture::start(std::function<void(bool started)> completion) {
  if (environment_.secureInputEnabled && environment_.secureInputEnabled()) {
    if (completion) completion(false);
    return;
  }
  bool again = false;
  {
    std::lock_guard guard(lock_);
    again = started_;
    started_ = true;
    if (!again) running_ = true;
  }
  if (again) {
    if (completion) completion(false);
    return;
  }
  std::weak_ptr<NativeWorkspacePointerCapture> weak = weak_from_this();
  platform::InputTap::Handlers handlers;
  handlers.event = [weak](const NativeEvent& event) {
    const auto self = weak.lock();
    if (!self) return platform::InputTap::Verdict::pass;
    const auto verdict = self->handle(event);
    self->syncPositionsWanted();
    return verdict;
  };
  handlers.started = [weak, completion](bool started) {
    if (const auto self = weak.lock()) {
      self->tapStarted(started, completion);
    } else if (completion) {
      completion(false);
    }
  };
  handlers.stopped = [weak](bool lost) {
    if (const auto self = weak.lock()) self->tapEnded(lost);
  };
  // The loop is stored under the lock before any of its handlers can take
  // it: `started` runs on its thread, which waits for nothing of ours.
  std::unique_lock guard(lock_);
  auto loop = loopHost_ != nullptr ? tap_->start(std::move(handlers), *loopHost_) : tap_->start(std::move(handlers));
  if (!loop) {
    running_ = false;
    guard.unlock();
    logger_.error("Capture could not start its input tap");
    if (completion) completion(false);
    return;
  }
  loop_ = std::move(*loop);
}

void NativeWorkspacePointerCapture::tapStarted(bool started, const std::function<void(bool)>& completion) {
  bool wasRunning = false;
  {
    std::lock_guard guard(lock_);
    tapReady_ = started;
    wasRunning = started && running_;
  }
  if (wasRunning) {
    scheduleTick();
    // The tap's own defaults are for whoever else runs one.
    syncPositionsWanted();
  }
  if (completion) completion(wasRunning);
  if (started && !wasRunning) stop();
}

void NativeWorkspacePointerCapture::tapEnded(bool lost) {
  if (lost) logger_.notice("Capture stopped: input tap lost");
  if (tickTimer_) tickTimer_->cancel();
  tickTimer_.reset();
  restoreLocalCursor(std::nullopt, ReturnReason::stopped);
  std::vector<std::function<void()>> completions;
  {
    std::lock_guard guard(lock_);
    tapReady_ = false;
    running_ = false;
    completions = std::exchange(returnCompletions_, {});
  }
  for (auto& completion : completions) completion();
  if (callbacks_.onStopped) callbacks_.onStopped();
}

void NativeWorkspacePointerCapture::stop() {
  std::unique_lock guard(lock_);
  running_ = false;
  if (loop_) {
    loop_->stop();
    return;
  }
  const bool started = started_;
  guard.unlock();
  // Never started: there is no tap thread, and this is the only caller.
  if (!started) restoreLocalCursor(std::nullopt, ReturnReason::stopped);
}

Scheduler& NativeWorkspacePointerCapture::scheduler() const { return loop_->scheduler(); }

// The tick has work only while an entry waits for its acknowledgement or
// where the desktop reports a secure input mode to watch; otherwise it is
// not armed, so an idle capture does not wake its tap thread. An entry that
// becomes pending arms it (setPendingEntry), 0.1 s after the entry's start.
void NativeWorkspacePointerCapture::scheduleTick() {
  if (!pendingEntry_ && !environment_.secureInputEnabled) return;
  std::weak_ptr<NativeWorkspacePointerCapture> weak = weak_from_this();
  tickTimer_ = scheduler().after(kTickInterval, [weak] {
    if (const auto self = weak.lock()) {
      self->tick();
      self->syncPositionsWanted();
    }
  });
}

void NativeWorkspacePointerCapture::tick() {
  tickTimer_.reset();
  if (!isRunning()) return;
  secureInput_ = environment_.secureInputEnabled && environment_.secureInputEnabled();
  if (secureInput_) {
    logger_.notice("Capture stopped: Secure Input enabled");
    stop();
    return;
  }
  advancePendingEntry(now());
  scheduleTick();
}

bool NativeWorkspacePointerCapture::isRunning() const {
  std::lock_guard guard(lock_);
  return running_;
}

double NativeWorkspacePointerCapture::now() const { return scheduler().now(); }

DisplayPacket NativeWorkspacePointerCapture::source() const { return source_; }

void NativeWorkspacePointerCapture::setLayoutSyncPeers(std::set<Uuid> peers) {
  std::lock_guard guard(lock_);
  layoutSyncPeers_ = std::move(peers);
}

bool NativeWorkspacePointerCapture::post(std::function<void(NativeWorkspacePointerCapture&)> work) {
  std::weak_ptr<NativeWorkspacePointerCapture> weak = weak_from_this();
  std::lock_guard guard(lock_);
  if (!tapReady_ || !loop_) return false;
  return loop_->post([weak, work = std::move(work)]() mutable {
    if (const auto self = weak.lock()) {
      work(*self);
      self->syncPositionsWanted();
    }
  });
}

void NativeWorkspacePointerCapture::syncPositionsWanted() {
  const bool wanted = !active_ || cursorOwnership_->remoteCursorIsVisible();
  // Injected motion matters only as the sign that the pointer is driven
  // from elsewhere while this machine has, hands off or shows a peer's
  // pointer (receiveNativePointer).
  const bool injected = active_.has_value() || pendingEntry_.has_value() || cursorOwnership_->ownsRemoteCursor();
  std::lock_guard guard(lock_);
  if (!loop_) return;
  loop_->setPositionsWanted(wanted);
  loop_->setInjectedMotionWanted(injected);
}

void NativeWorkspacePointerCapture::update(std::vector<WorkspacePointerTarget> targets,
                                           std::optional<DisplayPacket> source,
                                           std::optional<std::vector<LocalWorkspaceDisplay>> localDisplays,
                                           std::optional<std::vector<DevicePlacement>> occupiedPlacements) {
  post([targets = std::move(targets), source, localDisplays = std::move(localDisplays),
        occupiedPlacements = std::move(occupiedPlacements)](NativeWorkspacePointerCapture& self) mutable {
    auto candidate = layout(source.value_or(self.source_), targets,
                            localDisplays ? std::move(*localDisplays) : self.layout_.localDisplays,
                            occupiedPlacements ? *occupiedPlacements : self.layout_.occupiedPlacements);
    if (candidate) {
      self.applyConfiguration(std::move(*candidate));
    } else {
      self.stop();
    }
  });
}

void NativeWorkspacePointerCapture::applyConfiguration(Layout candidate) {
  const DisplayPacket oldSource = source_;
  const std::optional<WorkspacePointerTarget> oldActive = active_;
  const bool sourceKept = std::any_of(candidate.localDisplays.begin(), candidate.localDisplays.end(),
                                      [&](const LocalWorkspaceDisplay& display) { return display.id == sourceID_; });
  if (!sourceKept) {
    source_ = candidate.source;
    sourceID_ = std::string(LocalWorkspaceDisplay::kMainId);
    if (active_) restoreLocalCursor(std::nullopt, ReturnReason::configuration);
    setPendingEntry(std::nullopt);
  }
  if (active_) {
    const auto found = candidate.targetByID.find(active_->peer.toString());
    if (found != candidate.targetByID.end() && found->second.lease == active_->lease &&
        found->second.placement == active_->placement) {
      if (remotePoint_) {
        remotePoint_->x *= found->second.display.width / active_->display.width;
        remotePoint_->y *= found->second.display.height / active_->display.height;
      }
      active_ = found->second;
    } else {
      restoreLocalCursor(std::nullopt, ReturnReason::configuration);
    }
  }
  if (pendingEntry_) {
    const auto found = candidate.targetByID.find(pendingEntry_->target.peer.toString());
    if (found == candidate.targetByID.end() || found->second != pendingEntry_->target) setPendingEntry(std::nullopt);
  }
  const auto display = std::find_if(candidate.localDisplays.begin(), candidate.localDisplays.end(),
                                    [&](const LocalWorkspaceDisplay& d) { return d.id == sourceID_; });
  source_ = display != candidate.localDisplays.end() ? display->bounds : candidate.source;
  layout_ = std::move(candidate);
  if (oldActive && active_ &&
      (oldActive->screenScaling != active_->screenScaling || oldActive->display != active_->display ||
       oldSource != source_) &&
      cursorOwnership_->remoteCursorIsVisible()) {
    placeMirroredCursor();
  }
  updateSwallowing();
}

void NativeWorkspacePointerCapture::setPendingEntry(std::optional<PendingEntry> entry) {
  pendingEntry_ = std::move(entry);
  if (!pendingEntry_ && cursorOwnership_->pendingEntryHidden()) cursorOwnership_->abandonPendingEntry();
  if (pendingEntry_ && !tickTimer_ && isRunning()) scheduleTick();
  updateSwallowing();
}

void NativeWorkspacePointerCapture::updateSwallowing() {
  using Mode = platform::InputTap::Mode;
  const Mode wanted = active_ || pendingEntry_ ? Mode::swallow : Mode::observe;
  std::lock_guard guard(lock_);
  activePeer_ = active_ ? std::optional<Uuid>(active_->peer) : std::nullopt;
  if (wanted == mode_ || !loop_) return;
  // A mode that cannot be taken (another application holds the input) is
  // tried again with the next change.
  if (loop_->setMode(wanted)) mode_ = wanted;
}

void NativeWorkspacePointerCapture::reconcileLocal() {
  if (local_.keys.empty() && local_.buttons.empty()) return;
  if (environment_.localKeyIsDown || environment_.localButtonIsDown) {
    local_.reconcile(environment_.localKeyIsDown, environment_.localButtonIsDown);
    return;
  }
  const auto state = tap_->inputState();
  if (!state) return;
  local_.reconcile([&](std::uint16_t key) { return state->keyIsDown(key); },
                   [&](std::uint8_t button) { return state->buttonIsDown(button); });
}

void NativeWorkspacePointerCapture::moveShownCursor(Point point) {
  const platform::NativePoint target{point.x, point.y};
  const auto& operations = cursorOwnership_->operations();
  if (operations.placeLocal && operations.placeLocal(target)) return;
  if (operations.warp && operations.warp(target) && operations.associate) operations.associate(true);
}

std::optional<LocalWorkspaceDisplay> NativeWorkspacePointerCapture::sourceDisplay() const {
  for (const auto& display : layout_.localDisplays) {
    if (display.id == sourceID_) return display;
  }
  return std::nullopt;
}

}  // namespace quandrel
