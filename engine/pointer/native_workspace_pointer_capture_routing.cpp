// The capture's event handler: for every event of the tap, in a fixed order,
// whether it stays on this machine, starts or feeds an entry into a peer,
// goes to the peer that has the pointer, or brings the pointer back. Tap
// thread only.

#include <algorithm>
#include <cmath>

#include "engine/pointer/client_cursor_geometry.h"
#include "engine/pointer/native_workspace_pointer_capture.h"
#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

using Verdict = platform::InputTap::Verdict;
using platform::NativeEventField;

// Set while a flags-changed event releases the modifiers of a chord kept on
// this machine: the event then also reaches this machine.
struct NativeWorkspacePointerCapture::Routing {
  bool desktopModifiers = false;
  bool languageModifiers = false;
};

namespace {

std::uint16_t keyOf(const platform::NativeEvent& event) {
  return static_cast<std::uint16_t>(
      std::clamp<std::int64_t>(event.integerValue(NativeEventField::keyboardKeycode), 0, 0xFFFF));
}

Point integerDelta(const platform::NativeEvent& event) {
  return Point{static_cast<double>(event.integerValue(NativeEventField::mouseDeltaX)),
               static_cast<double>(event.integerValue(NativeEventField::mouseDeltaY))};
}

bool matchesChord(const std::vector<InputSourceShortcuts::Chord>& chords, std::uint16_t key, std::uint64_t flags) {
  return std::any_of(chords.begin(), chords.end(),
                     [&](const auto& chord) { return chord.key == key && chord.flags == flags; });
}

// Key events of a chord kept on this machine: its key down, repeats and key
// up stay here. Answers whether the event stays; `modifiers` is set for a
// flags change while the chord's modifiers were held.
bool keepsChordLocal(InputSourceShortcutRouting& routing, const platform::NativeEvent& event, bool matches,
                     bool& modifiers) {
  const std::uint16_t key = keyOf(event);
  switch (event.type) {
    case platform::NativeEvent::kFlagsChanged:
      modifiers = routing.localModifiers;
      if ((event.flags & CapturedHeldInput::kHeldModifierMask) == 0) routing.localModifiers = false;
      return false;
    case platform::NativeEvent::kKeyUp:
      return routing.localKeys.erase(key) > 0;
    case platform::NativeEvent::kKeyDown:
      if (routing.localKeys.contains(key)) return true;
      if (!matches) return false;
      routing.localKeys.insert(key);
      routing.localModifiers = true;
      return true;
    default:
      return false;
  }
}

Point clampedTo(Point point, double width, double height) {
  return Point{std::clamp(point.x, 0.0, width), std::clamp(point.y, 0.0, height)};
}

}  // namespace

Verdict NativeWorkspacePointerCapture::handle(const NativeEvent& event) {
  if (event.type == NativeEvent::kTapDisabledByTimeout || event.type == NativeEvent::kTapDisabledByUserInput) {
    logger_.notice("Capture stopped: event tap disabled timeout={}",
                   {pub(event.type == NativeEvent::kTapDisabledByTimeout ? "true" : "false")});
    stop();
    return Verdict::pass;
  }
  if (!isRunning()) return Verdict::pass;
  const std::int64_t tag = event.integerValue(NativeEventField::sourceUserData);
  if (tag == NativeEvent::kLocalTag) return Verdict::pass;
  if (tag == NativeEvent::kInjectedTag) {
    if (NativeInputCodec::isPointerMotionType(event.type)) {
      receiveNativePointer(Point{event.location.x, event.location.y});
    }
    return Verdict::pass;
  }
  if (secureInput_) return Verdict::pass;
  Routing routing;
  if (keepsLocalChord(event, routing)) return Verdict::pass;
  if (event.type == NativeEvent::kKeyDown && keyOf(event) == kEmergencyKey &&
      (event.flags & kEmergencyMask) == kEmergencyMask) {
    logger_.notice("Capture stopped: emergency chord");
    stop();
    if (callbacks_.onEmergencyStop) callbacks_.onEmergencyStop();
    return Verdict::swallow;
  }
  if (takesViewEscape(event)) return active_ ? Verdict::swallow : Verdict::pass;
  if (!active_ && !pendingEntry_) return handleLocal(event);
  if (pendingEntry_) return handlePending(event, routing);
  return handleRemote(event, routing);
}

bool NativeWorkspacePointerCapture::takesViewEscape(const NativeEvent& event) {
  if (keyOf(event) != kEmergencyKey) return false;
  if (event.type == NativeEvent::kKeyUp && viewEscapeDown_) {
    viewEscapeDown_ = false;
    return true;
  }
  if (event.type != NativeEvent::kKeyDown || !active_ || !environment_.viewEscape) return false;
  viewEscapeDown_ = environment_.viewEscape();
  if (viewEscapeDown_) logger_.notice("Escape ended the remote screen view");
  return viewEscapeDown_;
}

bool NativeWorkspacePointerCapture::keepsLocalChord(const NativeEvent& event, Routing& routing) {
  const std::uint16_t key = keyOf(event);
  const bool isKeyDown = event.type == NativeEvent::kKeyDown;
  const bool desktopMatch =
      isKeyDown && environment_.desktopShortcutChords &&
      matchesChord(environment_.desktopShortcutChords(), key, event.flags & kDesktopChordMask);
  const bool wasKept = desktopShortcutRouting_.localKeys.contains(key);
  if (keepsChordLocal(desktopShortcutRouting_, event, desktopMatch, routing.desktopModifiers)) {
    reportDesktopChord(event, wasKept);
    return true;
  }
  bool layoutSync = false;
  {
    std::lock_guard guard(lock_);
    layoutSync = activePeer_ && layoutSyncPeers_.contains(*activePeer_);
  }
  const bool languageMatch = isKeyDown && layoutSync && environment_.inputSourceChords &&
                             matchesChord(environment_.inputSourceChords(), key,
                                          event.flags & CapturedHeldInput::kHeldModifierMask);
  return keepsChordLocal(languageShortcut_, event, languageMatch, routing.languageModifiers);
}

void NativeWorkspacePointerCapture::reportDesktopChord(const NativeEvent& event, bool wasKept) {
  if (!environment_.desktopShortcutHeld) return;
  const std::uint16_t key = keyOf(event);
  if (event.type == NativeEvent::kKeyDown && !wasKept && active_) {
    const Chord chord{key, event.flags & kDesktopChordMask};
    heldDesktopChords_.insert_or_assign(key, chord);
    environment_.desktopShortcutHeld(chord, true);
  } else if (event.type == NativeEvent::kKeyUp) {
    const auto held = heldDesktopChords_.find(key);
    if (held == heldDesktopChords_.end()) return;
    const Chord chord = held->second;
    heldDesktopChords_.erase(held);
    environment_.desktopShortcutHeld(chord, false);
  }
}

Verdict NativeWorkspacePointerCapture::handleLocal(const NativeEvent& event) {
  local_.update(event);
  if (event.type != NativeEvent::kMouseMoved) return Verdict::pass;
  local_.modifiers = event.flags;
  reconcileLocal();
  if (!local_.isFree() || now() < localHandoffSuppressedUntil_) return Verdict::pass;
  const Point location{event.location.x, event.location.y};
  const auto display = LocalDisplayLayout::displayAt(location, layout_.localDisplays);
  if (!display) return Verdict::pass;
  const Point delta = integerDelta(event);
  const Size size{display->bounds.width, display->bounds.height};
  const Point s = WorkspaceEdgeActivation::snapped(
      Point{location.x - display->bounds.x, location.y - display->bounds.y}, delta, size, kEdgeInset);
  const bool atEdge = (s.x <= 0 && delta.x < 0) || (s.x >= size.width && delta.x > 0) ||
                      (s.y <= 0 && delta.y < 0) || (s.y >= size.height && delta.y > 0);
  if (!atEdge || LocalDisplayLayout::hasNativeNeighbor(*display, s, delta, layout_.localDisplays)) {
    return Verdict::pass;
  }
  std::set<std::string> ready;
  for (const auto& [key, target] : layout_.targetByID) ready.insert(key);
  const auto transition = layout_.topology.transition(display->id, s, delta, ready);
  if (!transition) return Verdict::pass;
  const auto found = layout_.targetByID.find(transition->target);
  if (found == layout_.targetByID.end() || !found->second.edgeHandoffEnabled) return Verdict::pass;
  source_ = display->bounds;
  sourceID_ = display->id;
  return beginEdgeEntry(found->second, *display, *transition, event) ? Verdict::swallow : Verdict::pass;
}

Verdict NativeWorkspacePointerCapture::handlePending(const NativeEvent& event, const Routing& routing) {
  if (NativeInputCodec::isPointerMotionType(event.type)) {
    if (pendingEntry_->move(integerDelta(event)) == PendingEntry::Motion::moved) return Verdict::swallow;
    setPendingEntry(std::nullopt);
    return active_ ? Verdict::swallow : Verdict::pass;
  }
  // Letting go of the modifiers of a chord kept on this machine (the
  // desktop shortcut that started this very entry, for one) is no input
  // of its own: the entry stays pending.
  if (routing.desktopModifiers || routing.languageModifiers) {
    if (active_) return handleRemote(event, routing);
    local_.update(event);
    return Verdict::pass;
  }
  setPendingEntry(std::nullopt);
  if (active_) return handleRemote(event, routing);
  local_.update(event);
  return Verdict::pass;
}

Verdict NativeWorkspacePointerCapture::handleRemote(const NativeEvent& event, const Routing& routing) {
  if (!remotePoint_) return Verdict::pass;
  const WorkspacePointerTarget active = *active_;
  const Point rp = *remotePoint_;
  remote_.update(event);
  if (NativeInputCodec::isPointerMotionType(event.type)) {
    const Point n = remoteCandidate(active, event, rp);
    const Point m{n.x - rp.x, n.y - rp.y};
    const bool free = remote_.isFree();
    switch (returnOrCross(active, rp, n, m, free)) {
      case Move::returned:
        return Verdict::swallow;
      case Move::mayCross:
        if (tryPeerEntry(active, event, rp, n, m)) return Verdict::swallow;
        break;
      case Move::stays:
        break;
    }
    remotePoint_ = clampedTo(n, active.display.width, active.display.height);
  }
  send(event, active);
  if (routing.desktopModifiers || routing.languageModifiers) return Verdict::pass;
  if (cursorOwnership_->remoteCursorIsVisible()) {
    return event.type == NativeEvent::kMouseMoved ? Verdict::pass : Verdict::swallow;
  }
  return Verdict::swallow;
}

NativeWorkspacePointerCapture::Move NativeWorkspacePointerCapture::returnOrCross(const WorkspacePointerTarget& active,
                                                                                 Point rp, Point n, Point m,
                                                                                 bool free) {
  const auto& displays = layout_.localDisplays;
  if (displays.size() == 1 && std::abs(active.placement.column()) <= 1) {
    if (free && WorkspacePointerReturn::shouldReturn(n, m, active.placement, active.display)) {
      edgeReturn(active, returnPoint(n, active));
      return Move::returned;
    }
    return free ? Move::mayCross : Move::stays;
  }
  if (!free) return Move::stays;
  std::set<std::string> ready;
  for (const auto& display : displays) ready.insert(display.id);
  const auto transition = layout_.topology.transition(active.peer.toString(), rp, m, ready);
  const auto display = transition ? std::find_if(displays.begin(), displays.end(),
                                                 [&](const auto& d) { return d.id == transition->target; })
                                  : displays.end();
  if (display == displays.end()) return Move::mayCross;
  Point q;
  if (displays.size() == 1) {
    q = returnPoint(n, active);
  } else {
    const double width = display->bounds.width;
    const double height = display->bounds.height;
    q = Point{std::clamp(transition->entry.x + transition->remainingMovement.x, 1.0, std::max(width - 1, 1.0)),
              std::clamp(transition->entry.y + transition->remainingMovement.y, 1.0, std::max(height - 1, 1.0))};
  }
  source_ = display->bounds;
  sourceID_ = display->id;
  edgeReturn(active, q);
  return Move::returned;
}

bool NativeWorkspacePointerCapture::tryPeerEntry(const WorkspacePointerTarget& active, const NativeEvent& event,
                                                 Point rp, Point n, Point m) {
  std::set<std::string> ready;
  for (const auto& [key, target] : layout_.targetByID) ready.insert(key);
  for (const auto& display : layout_.localDisplays) ready.insert(display.id);
  const auto transition = layout_.topology.transition(active.peer.toString(), rp, m, ready);
  if (!transition) return false;
  const auto found = layout_.targetByID.find(transition->target);
  if (found == layout_.targetByID.end() || !found->second.edgeHandoffEnabled) return false;
  return beginPeerEntry(found->second, *transition, event, n);
}

Point NativeWorkspacePointerCapture::remoteCandidate(const WorkspacePointerTarget& active, const NativeEvent& event,
                                                     Point rp) const {
  const Point d = integerDelta(event);
  if (!cursorOwnership_->remoteCursorIsVisible()) return Point{rp.x + d.x, rp.y + d.y};
  const double w = active.display.width;
  const double h = active.display.height;
  const Point l{event.location.x, event.location.y};
  const DisplayPacket& s = source_;
  const DisplayPacket r = ClientCursorGeometry::fittedRect(Size{w, h}, s, active.screenScaling);
  const double scale = r.width / w;
  Point n{d.x != 0 ? (l.x - r.x) / r.width * w : rp.x, d.y != 0 ? (l.y - r.y) / r.height * h : rp.y};
  // A cursor pinned at an edge of the source display keeps the remote
  // pointer moving by the raw delta.
  if (l.x >= s.x + s.width - 1 && r.x + r.width >= s.x + s.width - 1 && d.x > 0) {
    n.x = std::max({w, n.x, rp.x + d.x / scale});
  }
  if (l.x <= s.x && s.x >= r.x && d.x < 0) n.x = std::min({0.0, n.x, rp.x + d.x / scale});
  if (l.y >= s.y + s.height - 1 && r.y + r.height >= s.y + s.height - 1 && d.y > 0) {
    n.y = std::max({h, n.y, rp.y + d.y / scale});
  }
  if (l.y <= s.y && s.y >= r.y && d.y < 0) n.y = std::min({0.0, n.y, rp.y + d.y / scale});
  return n;
}

void NativeWorkspacePointerCapture::send(const NativeEvent& event, const WorkspacePointerTarget& target) {
  if (!remotePoint_ || !NativeInputCodec::isAcceptedType(event.type) || event.isTagged()) return;
  const double w = target.display.width;
  const double h = target.display.height;
  InputPacket packet = NativeInputCodec::fields(event);
  packet.x = target.display.x + std::clamp(remotePoint_->x, 0.0, std::max(w - 1, 0.0));
  packet.y = target.display.y + std::clamp(remotePoint_->y, 0.0, std::max(h - 1, 0.0));
  if (NativeInputCodec::isPointerMotionType(event.type)) {
    double divisor = 1;
    if (cursorOwnership_->remoteCursorIsVisible()) {
      const DisplayPacket r = ClientCursorGeometry::fittedRect(Size{w, h}, source_, target.screenScaling);
      if (r.width / w > 0) divisor = r.width / w;
    }
    packet.pointerDeltaX = event.doubleValue(NativeEventField::mouseDeltaX) / divisor;
    packet.pointerDeltaY = event.doubleValue(NativeEventField::mouseDeltaY) / divisor;
  }
  if (!keyRepeat_.accept(packet, now())) return;
  if (callbacks_.onPacket) callbacks_.onPacket(target.peer, packet);
  if (NativeInputCodec::isKeyType(event.type)) scheduleKeyRepeat();
}

}  // namespace quandrel
