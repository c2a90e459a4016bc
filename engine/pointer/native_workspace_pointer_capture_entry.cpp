#include "engine/pointer/native_workspace_pointer_capture_entry.h"

#include <memory>
#include <utility>

#include "engine/pointer/native_workspace_pointer_capture.h"
#include "engine/wire/records/native_input_codec.h"

#include <algorithm>
#include <cmath>

#include "engine/pointer/integer_sign.h"
#include "platform/native_event.h"

namespace quandrel {

namespace {

using integer_sign::sign;

// Whether the virtual pointer left the target through the edge it entered
// by. An axis the pointer did not cross on counts as left.
bool movedBack(std::int64_t incoming, double position, double extent, double delta) {
  if (incoming == 0) return true;
  if (incoming < 0) return position >= extent && delta > 0;
  return position <= 0 && delta < 0;
}

}  // namespace

std::optional<DevicePlacement> placementDirection(std::int64_t fromColumn, std::int64_t fromRow,
                                                  std::int64_t toColumn, std::int64_t toRow) {
  return DevicePlacement::make(sign(toColumn - fromColumn), sign(toRow - fromRow));
}

PendingEntry PendingEntry::make(const WorkspacePointerTarget& target, DevicePlacement incomingPlacement, Point point,
                                InputPacket templatePacket, double now) {
  templatePacket.type = platform::NativeEvent::kMouseMoved;
  templatePacket.x = target.display.x + point.x;
  templatePacket.y = target.display.y + point.y;
  return PendingEntry{target, incomingPlacement, Uuid::random(), now, point, templatePacket, 0};
}

PendingEntry::Step PendingEntry::advance(double now) {
  const double age = now - started;
  if (age >= kTimeout) return Step::timedOut;
  if (retries < kResends && age >= (retries + 1) * kResendInterval) {
    ++retries;
    return Step::resend;
  }
  return Step::none;
}

PendingEntry::Motion PendingEntry::move(Point delta) {
  point.x += delta.x;
  point.y += delta.y;
  const double width = target.display.width;
  const double height = target.display.height;
  if (point.isFinite() && std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0 &&
      movedBack(incomingPlacement.column(), point.x, width, delta.x) &&
      movedBack(incomingPlacement.row(), point.y, height, delta.y)) {
    return Motion::cancelled;
  }
  point.x = std::clamp(point.x, 0.0, std::isfinite(width) && width > 0 ? width : 0.0);
  point.y = std::clamp(point.y, 0.0, std::isfinite(height) && height > 0 ? height : 0.0);
  packet.x = target.display.x + point.x;
  packet.y = target.display.y + point.y;
  return Motion::moved;
}

}  // namespace quandrel

// The capture's entry steps; tap thread unless said otherwise.

namespace quandrel {

namespace {

// `transition`'s entry point carried on by its remaining movement, kept on
// the target display.
Point entryPoint(const EdgeTransition& transition, const DisplayPacket& display) {
  return Point{std::clamp(transition.entry.x + transition.remainingMovement.x, 0.0, display.width),
               std::clamp(transition.entry.y + transition.remainingMovement.y, 0.0, display.height)};
}

// Runs a completion exactly once: with the answer given, or with false when
// the work that was to answer is dropped unrun.
class BoolCompletion {
public:
  explicit BoolCompletion(std::function<void(bool)> completion) : completion_(std::move(completion)) {}
  BoolCompletion(BoolCompletion&& other) noexcept : completion_(std::exchange(other.completion_, nullptr)) {}
  BoolCompletion& operator=(BoolCompletion&&) = delete;
  ~BoolCompletion() { operator()(false); }

  void operator()(bool answer) {
    if (auto completion = std::exchange(completion_, nullptr)) completion(answer);
  }

private:
  std::function<void(bool)> completion_;
};

}  // namespace

void NativeWorkspacePointerCapture::startEntry(PendingEntry entry) {
  const Uuid peer = entry.target.peer;
  const Uuid token = entry.token;
  const InputPacket packet = entry.packet;
  setPendingEntry(std::move(entry));
  if (callbacks_.onEntryPacket) callbacks_.onEntryPacket(peer, token, packet);
}

bool NativeWorkspacePointerCapture::beginEdgeEntry(const WorkspacePointerTarget& target,
                                                   const LocalWorkspaceDisplay& display,
                                                   const EdgeTransition& transition, const NativeEvent& event) {
  const DevicePlacement incoming =
      DevicePlacement::make(target.placement.column() - display.column, target.placement.row() - display.row)
          .value_or(target.placement);
  if (!cursorOwnership_->hidePendingEntry()) return false;
  startEntry(PendingEntry::make(target, incoming, entryPoint(transition, target.display),
                                NativeInputCodec::fields(event), now()));
  remote_.clear();
  return true;
}

bool NativeWorkspacePointerCapture::beginPeerEntry(const WorkspacePointerTarget& target,
                                                   const EdgeTransition& transition, const NativeEvent& event,
                                                   Point candidate) {
  const auto incoming = placementDirection(active_->placement.column(), active_->placement.row(),
                                           target.placement.column(), target.placement.row());
  if (!incoming || !NativeInputCodec::packet(event)) return false;
  remotePoint_ = Point{std::clamp(candidate.x, 0.0, active_->display.width),
                       std::clamp(candidate.y, 0.0, active_->display.height)};
  startEntry(PendingEntry::make(target, *incoming, entryPoint(transition, target.display),
                                NativeInputCodec::fields(event), now()));
  return true;
}

bool NativeWorkspacePointerCapture::beginDesktopEntry(const Uuid& peer, Point at) {
  reconcileLocal();
  const auto found = layout_.targetByID.find(peer.toString());
  if (!isRunning() || !local_.keys.empty() || !local_.buttons.empty() || !remote_.keys.empty() ||
      !remote_.buttons.empty() || found == layout_.targetByID.end()) {
    return false;
  }
  const WorkspacePointerTarget target = found->second;
  if (!active_) {
    const auto display = LocalDisplayLayout::displayAt(at, layout_.localDisplays);
    if (!display) return false;
    source_ = display->bounds;
    sourceID_ = display->id;
  }
  std::int64_t column = 0;
  std::int64_t row = 0;
  if (active_) {
    column = active_->placement.column();
    row = active_->placement.row();
  } else if (const auto display = sourceDisplay()) {
    column = display->column;
    row = display->row;
  }
  const DevicePlacement incoming =
      placementDirection(column, row, target.placement.column(), target.placement.row()).value_or(target.placement);
  if (!cursorOwnership_->ownsRemoteCursor() && !cursorOwnership_->pendingEntryHidden() &&
      !cursorOwnership_->hidePendingEntry()) {
    return false;
  }
  const Point centre{target.display.width / 2, target.display.height / 2};
  startEntry(PendingEntry::make(target, incoming, centre, InputPacket(NativeEvent::kMouseMoved), now()));
  return true;
}

void NativeWorkspacePointerCapture::advancePendingEntry(double now) {
  if (!pendingEntry_) return;
  switch (pendingEntry_->advance(now)) {
    case PendingEntry::Step::none:
      return;
    case PendingEntry::Step::resend:
      if (callbacks_.onEntryPacket) {
        callbacks_.onEntryPacket(pendingEntry_->target.peer, pendingEntry_->token, pendingEntry_->packet);
      }
      return;
    case PendingEntry::Step::timedOut: {
      const WorkspacePointerTarget target = pendingEntry_->target;
      setPendingEntry(std::nullopt);
      if (callbacks_.onEntryTimedOut) callbacks_.onEntryTimedOut(target.peer, target.lease);
      return;
    }
  }
}

void NativeWorkspacePointerCapture::activatePending(const Uuid& peer, const Uuid& token, double now) {
  if (!isRunning() || !pendingEntry_ || pendingEntry_->target.peer != peer || pendingEntry_->token != token) return;
  if (now - pendingEntry_->started >= PendingEntry::kTimeout) {
    advancePendingEntry(now);
    return;
  }
  const bool taken = cursorOwnership_->takeRemote();
  const PendingEntry entry = *pendingEntry_;
  setPendingEntry(std::nullopt);
  if (!taken) {
    // The peer has acknowledged and waits for input that will never come:
    // give its route up so it is told.
    logger_.notice("Entry dropped: the cursor could not be taken");
    if (callbacks_.onEntryTimedOut) callbacks_.onEntryTimedOut(entry.target.peer, entry.target.lease);
    return;
  }
  active_ = entry.target;
  remotePoint_ = entry.point;
  updateSwallowing();
  if (cursorOwnership_->remoteCursorIsVisible()) placeMirroredCursor();
  if (callbacks_.onActivated) callbacks_.onActivated(peer);
  if (callbacks_.onPacket) callbacks_.onPacket(peer, entry.packet);
}

// Any thread.
void NativeWorkspacePointerCapture::confirmEntry(const Uuid& peer, const Uuid& token) {
  post([peer, token](NativeWorkspacePointerCapture& self) { self.activatePending(peer, token, self.now()); });
}

// Any thread.
void NativeWorkspacePointerCapture::enterDesktop(const Uuid& peer, Point point,
                                                 std::function<void(bool started)> completion) {
  auto once = std::make_shared<BoolCompletion>(std::move(completion));
  post([peer, point, once](NativeWorkspacePointerCapture& self) { (*once)(self.beginDesktopEntry(peer, point)); });
  // Not posted, or posted and dropped unrun: the last holder answers false.
}

}  // namespace quandrel
