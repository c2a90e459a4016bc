#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <set>

#include "core/viewer_input_focus.h"
#include "engine/input/input_source_shortcuts.h"
#include "engine/sharedwindows/remote_app_local_message.h"
#include "engine/video/remote_window_geometry.h"
#include "engine/wire/records/input_packet.h"

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace quandrel {

// The person's mouse, wheel and keyboard in one shared window, turned into
// input packets for the remote application, and the window's input focus
// negotiated with the program.
//
// Events are taken from `window` (keys) and `surface` (the picture: mouse
// and wheel) by an event filter. Keys travel by position (the X key code
// table): Ctrl is the wire's command, Super its control, Alt its option.
// Pointer positions are normalised to the remote content, the letterbox
// margins excluded: (0, 0) its top-left corner, (1, 1) its bottom-right.
//
// The focus gate: only while the window is the active window of the active
// application; without a grant, a press (button or key) asks for the focus
// and is sent, a scroll that starts a gesture does too, and while a request
// is outstanding everything is sent (the program holds it until the grant).
// Other events stay local. Ctrl+Q never travels: it asks the viewer to quit.
//
// A click into the picture of a window that is not active makes it the
// active window and travels as well, like any click into an application:
// the window counts as active from that press until it becomes active (or
// another window does) or, should that not happen, until the click's
// buttons are up again. (A window manager may activate the window only
// after the press that asked for it has arrived here.) A click into the
// margins stays here.
//
// Every key and button sent down is remembered and sent up again when the
// window loses the focus or closes (`release`), so nothing stays held on the
// other computer. A key whose press was not sent is not sent up either.
//
// Threads: GUI thread only.
class SharedWindowInput : public QObject {
public:
  struct Hooks {
    // Sends one message of this window to the program ("focus", "input").
    std::function<void(RemoteAppLocalMessage message)> send;
    // The remote content's rectangle in `surface` coordinates.
    std::function<GeometryRect()> contentRect;
    // Where the pointer counts, in `surface` coordinates: the content, or
    // more while a popup shows the window's menus reaching beyond it (points
    // there are sent beyond 0...1; the popup's events come through this
    // filter too). None: the content.
    std::function<GeometryRect()> reach;
    // The person pressed Ctrl+Q.
    std::function<void()> quit;
  };

  SharedWindowInput(QWidget& window, QWidget& surface, std::uint32_t windowID, Hooks hooks);
  ~SharedWindowInput() override;

  // Asks the program for the remote input focus, when the window may have
  // it and nothing is granted or outstanding.
  void focus();
  // The program's answer: "focused" (true) or "blurred" (false). A grant
  // counts only while the window may have the focus and answers a request
  // (or confirms a grant); otherwise the focus is cleared and the keys and
  // buttons held are forgotten.
  void receivedFocus(bool granted);
  // The window lost the focus or closes: every key and button held is sent
  // up, and the focus is cleared.
  void release();
  // One chord chosen from the Edit menu: the modifiers of `flags` (Ctrl,
  // Shift) down, the key down and up, the modifiers up again. Only while the
  // window is active; asks for the focus when it is not granted.
  void chord(std::uint16_t virtualKey, std::uint64_t flags);
  // Whether the keyboard layout follows this computer: its switching chords
  // then stay here.
  void setSyncKeyboardLayout(bool sync) { syncKeyboardLayout_ = sync; }

  const ViewerInputFocus& inputFocus() const { return inputFocus_; }
  // Tests: the last pointer position and what is held.
  double pointerX() const { return pointerX_; }
  double pointerY() const { return pointerY_; }
  const std::set<std::uint8_t>& pointerButtons() const { return pointerButtons_; }
  const std::set<std::uint16_t>& keysDown() const { return keysDown_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool eligible() const;
  // Raises the window and asks for its activation, for a click into it.
  void activateForClick();
  // Each returns whether the event is consumed (kept from this computer);
  // `watched` is the widget a mouse event is for (the surface, or the
  // popup's picture).
  bool shortcutOverride(QKeyEvent& event);
  bool key(const QKeyEvent& event, bool down);
  bool mouse(const QMouseEvent& event, QObject* watched);
  bool wheel(const QWheelEvent& event);
  // Whether the focus gate lets `packet` travel (asking for the focus on a
  // press or the start of a scroll).
  bool gate(const InputPacket& packet);
  // Presses and releases modifier keys until the Ctrl, Shift, Alt and Super
  // held on the other computer are those of `wanted` (the wire's flags).
  void matchModifiers(std::uint64_t wanted);
  void sendKey(std::uint16_t virtualKey, bool down, bool repeat = false);
  void transmit(InputPacket packet);
  std::uint64_t flags() const;

  QPointer<QWidget> window_;
  QPointer<QWidget> surface_;
  std::uint32_t windowID_;
  Hooks hooks_;
  ViewerInputFocus inputFocus_;
  bool syncKeyboardLayout_ = true;
  // A click into the window while it was not active asked for its
  // activation, which has not come yet.
  bool activatingClick_ = false;
  SharedAppLanguageShortcut languageShortcut_;
  double pointerX_ = 0.5;
  double pointerY_ = 0.5;
  std::set<std::uint8_t> pointerButtons_;
  // Keys sent down (modifiers included), by virtual key code.
  std::set<std::uint16_t> keysDown_;
};

}  // namespace quandrel
