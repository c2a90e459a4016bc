#include "viewer/shared_window_input.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/wire/records/native_input_codec.h"
#include "platform/key_table.h"
#include "platform/native_event.h"

namespace quandrel {

namespace {

using Codec = NativeInputCodec;

// A wheel notch in Qt's eighths of a degree, and the points one line
// scrolls for the receiving side.
constexpr double kNotch = 120.0;
constexpr double kPointsPerLine = 10.0;
// Qt's scroll phases as the wire's phase bits.
constexpr std::uint32_t kPhaseBegan = 1;
constexpr std::uint32_t kPhaseChanged = 2;
constexpr std::uint32_t kPhaseEnded = 4;
constexpr std::uint32_t kMomentumContinue = 2;

// The four modifiers a Qt event reports, as the left key of each and its
// wire flag (Ctrl is command, Super control, Alt option).
struct HeldModifier {
  Qt::KeyboardModifier qt;
  std::uint16_t key;
  std::uint64_t flag;
};
constexpr std::array<HeldModifier, 4> kHeldModifiers{{
    {Qt::ControlModifier, platform::VirtualKey::kCommand, platform::ModifierFlag::kCommand},
    {Qt::ShiftModifier, platform::VirtualKey::kShift, platform::ModifierFlag::kShift},
    {Qt::AltModifier, platform::VirtualKey::kOption, platform::ModifierFlag::kOption},
    {Qt::MetaModifier, platform::VirtualKey::kControl, platform::ModifierFlag::kControl},
}};

std::uint64_t wireFlagsOf(Qt::KeyboardModifiers modifiers) {
  std::uint64_t flags = 0;
  for (const auto& modifier : kHeldModifiers) {
    if (modifiers & modifier.qt) flags |= modifier.flag;
  }
  return flags;
}

std::optional<std::uint8_t> buttonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return platform::MouseButton::kLeft;
    case Qt::RightButton:
      return platform::MouseButton::kRight;
    case Qt::MiddleButton:
      return platform::MouseButton::kCenter;
    case Qt::BackButton:
      return 3;
    case Qt::ForwardButton:
      return 4;
    default:
      return std::nullopt;
  }
}

std::uint32_t pressType(std::uint8_t button) {
  if (button == platform::MouseButton::kLeft) return Codec::kLeftMouseDown;
  if (button == platform::MouseButton::kRight) return Codec::kRightMouseDown;
  return Codec::kOtherMouseDown;
}

std::uint32_t releaseType(std::uint8_t button) {
  if (button == platform::MouseButton::kLeft) return Codec::kLeftMouseUp;
  if (button == platform::MouseButton::kRight) return Codec::kRightMouseUp;
  return Codec::kOtherMouseUp;
}

std::uint32_t dragType(std::uint8_t button) {
  if (button == platform::MouseButton::kLeft) return Codec::kLeftMouseDragged;
  if (button == platform::MouseButton::kRight) return Codec::kRightMouseDragged;
  return Codec::kOtherMouseDragged;
}

bool isPress(std::uint32_t type) {
  return type == Codec::kLeftMouseDown || type == Codec::kRightMouseDown || type == Codec::kOtherMouseDown ||
         type == Codec::kKeyDown;
}

// The virtual key code of the key that made `event`: X key codes are the
// events' native scan codes.
std::optional<std::uint16_t> virtualKeyOf(const QKeyEvent& event) {
  const quint32 code = event.nativeScanCode();
  if (code == 0 || code > 255) return std::nullopt;
  return platform::virtualKeyFor(static_cast<std::uint8_t>(code));
}

std::int32_t clampedDelta(double value) {
  const double limit = Codec::kMaximumScrollDelta;
  return static_cast<std::int32_t>(std::clamp(std::round(value), -limit, limit));
}

}  // namespace

SharedWindowInput::SharedWindowInput(QWidget& window, QWidget& surface, std::uint32_t windowID, Hooks hooks)
    : QObject(&window), window_(&window), surface_(&surface), windowID_(windowID), hooks_(std::move(hooks)) {
  window.setFocusPolicy(Qt::StrongFocus);
  surface.setFocusPolicy(Qt::NoFocus);
  surface.setMouseTracking(true);
  window.installEventFilter(this);
  surface.installEventFilter(this);
}

SharedWindowInput::~SharedWindowInput() {
  if (window_) window_->removeEventFilter(this);
  if (surface_) surface_->removeEventFilter(this);
}

bool SharedWindowInput::eligible() const {
  return window_ && (activatingClick_ ||
                     (QGuiApplication::applicationState() == Qt::ApplicationActive && window_->isActiveWindow()));
}

void SharedWindowInput::activateForClick() {
  activatingClick_ = true;
  window_->raise();
  window_->activateWindow();
}

// --- focus ---

void SharedWindowInput::focus() {
  if (!inputFocus_.request(eligible())) return;
  RemoteAppLocalMessage message(RemoteAppLocalMessage::kFocus);
  message.windowID = windowID_;
  hooks_.send(std::move(message));
}

// Without the focus nothing held here is held there any more: the other
// computer lets go of what it held when the focus ends, and drops what was
// sent while a refused request was outstanding.
void SharedWindowInput::receivedFocus(bool granted) {
  if (inputFocus_.receive(granted, eligible())) return;
  pointerButtons_.clear();
  keysDown_.clear();
  activatingClick_ = false;
}

void SharedWindowInput::release() {
  for (const std::uint8_t button : std::set(pointerButtons_)) {
    InputPacket up(releaseType(button));
    up.button = button;
    transmit(up);
  }
  pointerButtons_.clear();
  activatingClick_ = false;
  std::vector<std::uint16_t> keys(keysDown_.begin(), keysDown_.end());
  // Ordinary keys first, the modifiers after them.
  std::ranges::stable_partition(keys, [](std::uint16_t key) { return !platform::modifierKey(key); });
  for (const std::uint16_t key : keys) sendKey(key, false);
  inputFocus_.invalidate();
}

void SharedWindowInput::chord(std::uint16_t virtualKey, std::uint64_t chordFlags) {
  if (!eligible()) return;
  const std::uint64_t before = flags();
  if (!inputFocus_.granted()) focus();
  matchModifiers(chordFlags);
  sendKey(virtualKey, true);
  sendKey(virtualKey, false);
  matchModifiers(before);
}

// --- events ---

bool SharedWindowInput::eventFilter(QObject* watched, QEvent* event) {
  const bool onWindow = watched == window_.data();
  // The surface, or another picture of it this filter watches (the popup of
  // a picture reaching beyond the window).
  const bool onSurface = !onWindow && watched != nullptr;
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      return onWindow && shortcutOverride(static_cast<QKeyEvent&>(*event));
    case QEvent::KeyPress:
      return onWindow && key(static_cast<const QKeyEvent&>(*event), true);
    case QEvent::KeyRelease:
      return onWindow && key(static_cast<const QKeyEvent&>(*event), false);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
      return onSurface && mouse(static_cast<const QMouseEvent&>(*event), watched);
    case QEvent::Wheel:
      return onSurface && wheel(static_cast<const QWheelEvent&>(*event));
    case QEvent::ActivationChange:
      // The activation a click asked for came (or another one did).
      if (onWindow) activatingClick_ = false;
      return false;
    default:
      return false;
  }
}

// A key typed into the window goes to the remote application, also when it
// is one of the window's own shortcuts (Ctrl+C, Ctrl+V): the override keeps
// the shortcut from firing here. Ctrl+Q is the one chord that stays here.
bool SharedWindowInput::shortcutOverride(QKeyEvent& event) {
  const bool quit = event.key() == Qt::Key_Q && (event.modifiers() & Qt::ControlModifier);
  if (quit || !eligible()) return false;
  event.accept();
  return true;
}

bool SharedWindowInput::key(const QKeyEvent& event, bool down) {
  if (!eligible()) return false;
  if (down && event.key() == Qt::Key_Q && (event.modifiers() & Qt::ControlModifier)) {
    if (hooks_.quit) hooks_.quit();
    return true;
  }
  const auto virtualKey = virtualKeyOf(event);
  if (!virtualKey) return false;
  const auto modifier = platform::modifierKey(*virtualKey);
  if (modifier) {
    // A modifier's own press or release: the keys held change first, so the
    // flags say the state after it.
    if (down == keysDown_.contains(*virtualKey)) return false;
    InputPacket packet(Codec::kFlagsChanged);
    packet.key = *virtualKey;
    packet.flags = down ? flags() | modifier->flag | modifier->deviceFlag : flags();
    if (!gate(packet)) return false;
    if (down) {
      keysDown_.insert(*virtualKey);
    } else {
      keysDown_.erase(*virtualKey);
    }
    packet.flags = flags();
    const bool local = languageShortcut_.passModifierRelease(packet);
    transmit(packet);
    return !local;
  }
  if (!down && event.isAutoRepeat()) return true;
  InputPacket packet(down ? Codec::kKeyDown : Codec::kKeyUp);
  packet.key = *virtualKey;
  packet.repeatKey = event.isAutoRepeat();
  packet.flags = down ? wireFlagsOf(event.modifiers()) : flags();
  if (languageShortcut_.keepLocal(packet, syncKeyboardLayout_)) return false;
  if (!down && !keysDown_.contains(*virtualKey)) return false;
  if (!gate(packet)) return false;
  if (down) matchModifiers(wireFlagsOf(event.modifiers()));
  sendKey(*virtualKey, down, packet.repeatKey);
  return true;
}

bool SharedWindowInput::mouse(const QMouseEvent& event, QObject* watched) {
  if (!window_ || !hooks_.contentRect) return false;
  const GeometryRect r = hooks_.contentRect();
  if (!(r.width > 0) || !(r.height > 0)) return false;
  const GeometryRect area = hooks_.reach ? hooks_.reach() : r;
  // In the surface's coordinates, also for an event of the popup that shows
  // a picture reaching beyond the window (the surface's own events keep
  // their fractions of a pixel, which a trip through the screen's
  // coordinates would round).
  QPointF p = event.position();
  const auto* widget = qobject_cast<const QWidget*>(watched);
  if (surface_ && widget && widget != surface_.data()) p = surface_->mapFromGlobal(widget->mapToGlobal(p));
  const bool inside = p.x() >= area.x && p.x() < area.x + area.width && p.y() >= area.y && p.y() < area.y + area.height;
  const QEvent::Type type = event.type();
  const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
  if (!eligible()) {
    if (!press || !inside || !buttonOf(event.button())) return false;
    activateForClick();
  }

  InputPacket packet(Codec::kMouseMoved);
  if (press) {
    const auto button = buttonOf(event.button());
    if (!button || !inside) return false;
    packet = InputPacket(pressType(*button));
    packet.button = *button;
    packet.clickCount = type == QEvent::MouseButtonDblClick ? 2 : 1;
  } else if (type == QEvent::MouseButtonRelease) {
    const auto button = buttonOf(event.button());
    if (!button || !pointerButtons_.contains(*button)) return false;
    packet = InputPacket(releaseType(*button));
    packet.button = *button;
  } else if (!pointerButtons_.empty()) {
    // A drag, of the lowest button held (left before right before others).
    const std::uint8_t button = *pointerButtons_.begin();
    packet = InputPacket(dragType(button));
    packet.button = button;
  } else if (event.buttons() != Qt::NoButton || !inside) {
    // A drag that began outside the content, or a move over the margins.
    return false;
  }
  pointerX_ = (std::clamp(p.x(), area.x, area.x + area.width) - r.x) / r.width;
  pointerY_ = (std::clamp(p.y(), area.y, area.y + area.height) - r.y) / r.height;
  if (!gate(packet)) return false;
  if (isPress(packet.type)) {
    matchModifiers(wireFlagsOf(event.modifiers()));
    pointerButtons_.insert(packet.button);
  } else if (type == QEvent::MouseButtonRelease) {
    pointerButtons_.erase(packet.button);
  }
  packet.flags = flags();
  transmit(packet);
  // Once the click that asked for the activation is over, the window's own
  // activation decides again (a window manager may refuse it).
  if (pointerButtons_.empty()) activatingClick_ = false;
  // Moves stay visible here too, for the local pointer.
  return packet.type != Codec::kMouseMoved;
}

bool SharedWindowInput::wheel(const QWheelEvent& event) {
  if (!eligible() || !hooks_.contentRect) return false;
  const GeometryRect r = hooks_.contentRect();
  const QPointF p = event.position();
  if (!(r.width > 0) || !(r.height > 0) || p.x() < r.x || p.x() >= r.x + r.width || p.y() < r.y ||
      p.y() >= r.y + r.height) {
    return false;
  }
  InputPacket packet(Codec::kScrollWheel);
  const QPoint angle = event.angleDelta();
  const QPoint pixels = event.pixelDelta();
  const double linesY = angle.y() / kNotch;
  const double linesX = angle.x() / kNotch;
  packet.scrollFixedY = linesY;
  packet.scrollFixedX = linesX;
  packet.continuous = !pixels.isNull() || std::fmod(linesY, 1.0) != 0 || std::fmod(linesX, 1.0) != 0;
  if (packet.continuous) {
    packet.scrollPointY = clampedDelta(pixels.isNull() ? linesY * kPointsPerLine : pixels.y());
    packet.scrollPointX = clampedDelta(pixels.isNull() ? linesX * kPointsPerLine : pixels.x());
  } else {
    packet.scrollY = clampedDelta(linesY);
    packet.scrollX = clampedDelta(linesX);
    packet.scrollPointY = clampedDelta(linesY * kPointsPerLine);
    packet.scrollPointX = clampedDelta(linesX * kPointsPerLine);
  }
  switch (event.phase()) {
    case Qt::ScrollBegin:
      packet.scrollPhase = kPhaseBegan;
      break;
    case Qt::ScrollUpdate:
      packet.scrollPhase = kPhaseChanged;
      break;
    case Qt::ScrollEnd:
      packet.scrollPhase = kPhaseEnded;
      break;
    case Qt::ScrollMomentum:
      packet.momentumPhase = kMomentumContinue;
      break;
    case Qt::NoScrollPhase:
      break;
  }
  pointerX_ = std::clamp((p.x() - r.x) / r.width, 0.0, 1.0);
  pointerY_ = std::clamp((p.y() - r.y) / r.height, 0.0, 1.0);
  if (!gate(packet)) return false;
  packet.flags = flags();
  transmit(packet);
  return true;
}

bool SharedWindowInput::gate(const InputPacket& packet) {
  if (inputFocus_.granted()) return true;
  if (isPress(packet.type)) {
    focus();
    return true;
  }
  if (inputFocus_.requested()) return true;
  if (!Codec::startsSharedScroll(packet)) return false;
  focus();
  return true;
}

// --- sending ---

void SharedWindowInput::matchModifiers(std::uint64_t wanted) {
  for (const auto& modifier : kHeldModifiers) {
    const bool want = (wanted & modifier.flag) != 0;
    bool held = false;
    for (const std::uint16_t key : keysDown_) {
      const auto down = platform::modifierKey(key);
      held = held || (down && down->flag == modifier.flag);
    }
    if (want == held) continue;
    if (want) {
      sendKey(modifier.key, true);
      continue;
    }
    // Up: every key held for this modifier, left and right.
    for (const std::uint16_t key : std::set(keysDown_)) {
      const auto down = platform::modifierKey(key);
      if (down && down->flag == modifier.flag) sendKey(key, false);
    }
  }
}

void SharedWindowInput::sendKey(std::uint16_t virtualKey, bool down, bool repeat) {
  const bool modifier = platform::modifierKey(virtualKey).has_value();
  if (down) {
    keysDown_.insert(virtualKey);
  } else {
    keysDown_.erase(virtualKey);
  }
  InputPacket packet(modifier ? Codec::kFlagsChanged : (down ? Codec::kKeyDown : Codec::kKeyUp));
  packet.key = virtualKey;
  packet.repeatKey = repeat;
  packet.flags = flags();
  transmit(packet);
}

std::uint64_t SharedWindowInput::flags() const {
  return platform::modifierFlags(std::vector<std::uint16_t>(keysDown_.begin(), keysDown_.end()), false);
}

void SharedWindowInput::transmit(InputPacket packet) {
  packet.x = pointerX_;
  packet.y = pointerY_;
  packet.flags = Codec::portableFlags(packet.flags);
  RemoteAppLocalMessage message(RemoteAppLocalMessage::kInput);
  message.windowID = windowID_;
  message.input = packet;
  hooks_.send(std::move(message));
}

}  // namespace quandrel
