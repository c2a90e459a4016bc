#include "platform/linux/xcb/paste_shortcut_xcb.h"

#include "platform/linux/xcb/xcb_xkb.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/callback_gate.h"
#include "platform/key_table.h"
#include "platform/linux/xcb/file_manager_windows.h"
#include "platform/linux/xcb/xcb_modifiers.h"
#include "platform/native_event.h"

namespace quandrel::platform {

namespace {

using Target = PasteShortcut::Target;

// More than any real window hierarchy between a focused widget and its
// top-level window.
constexpr int kDeepestWalk = 32;
constexpr std::uint32_t kLongestClass = 256;  // in 4-byte units

// A property's value as bytes; empty when absent or of another type.
std::string property(XcbLink& link, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  auto reply = link.reply(xcb_get_property(link.get(), 0, window, name, type, 0, kLongestClass), xcb_get_property_reply);
  if (!reply || (*reply)->type != type) return {};
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply->get()));
  return std::string(static_cast<const char*>(xcb_get_property_value(reply->get())), length);
}

xcb_window_t window32(const std::string& value) {
  if (value.size() < 4) return XCB_WINDOW_NONE;
  std::uint32_t window = 0;
  std::memcpy(&window, value.data(), 4);
  return window;
}

// The focused window, else the desktop's active window.
xcb_window_t focusedOrActive(XcbLink& link) {
  auto focus = link.reply(xcb_get_input_focus(link.get()), xcb_get_input_focus_reply);
  if (focus && (*focus)->focus != XCB_WINDOW_NONE && (*focus)->focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
      (*focus)->focus != link.root()) {
    return (*focus)->focus;
  }
  auto active = link.atom("_NET_ACTIVE_WINDOW");
  if (!active) return XCB_WINDOW_NONE;
  return window32(property(link, link.root(), *active, XCB_ATOM_WINDOW));
}

// The top-level window of the program behind `window`: the first of it and
// its ancestors that names its class.
Target topLevel(XcbLink& link, xcb_window_t window) {
  Target target;
  for (int depth = 0; depth < kDeepestWalk && window != XCB_WINDOW_NONE && window != link.root(); ++depth) {
    target.window = window;
    if (auto wmClass = parseWmClass(property(link, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING))) {
      target.windowClass = wmClass->windowClass.empty() ? wmClass->instance : wmClass->windowClass;
      target.fileManager = isFileManager(*wmClass);
      if (auto pidAtom = link.atom("_NET_WM_PID")) {
        const std::string pid = property(link, window, *pidAtom, XCB_ATOM_CARDINAL);
        if (pid.size() >= 4) std::memcpy(&target.pid, pid.data(), 4);
      }
      if (auto text = link.atom("UTF8_STRING")) {
        if (auto path = link.atom("_GTK_WINDOW_OBJECT_PATH")) target.objectPath = property(link, window, *path, *text);
        if (auto bus = link.atom("_GTK_UNIQUE_BUS_NAME")) target.busName = property(link, window, *bus, *text);
      }
      return target;
    }
    auto tree = link.reply(xcb_query_tree(link.get(), window), xcb_query_tree_reply);
    if (!tree) break;
    window = (*tree)->parent;
  }
  return target;
}

}  // namespace

// The grab and the decision of each grabbed press. `mutex_` guards the
// armed state, which `arm` and the Armings change from other threads;
// `taking_` is held while `take` runs, so an Arming ending waits for it.
class PasteShortcutXcb::Dispatcher final : public XcbConnection::Participant {
public:
  Dispatcher(std::shared_ptr<XcbConnection> connection, Executor& queue)
      : connection_(std::move(connection)), queue_(queue) {}

  bool start() {
    registration_ = connection_->addParticipant(*this);
    return registration_ != nullptr;
  }
  void stop() { registration_.reset(); }

  std::expected<std::uint64_t, PlatformError> arm(Take take, Taken taken);
  void end(std::uint64_t id);
  std::optional<Target> focusedWindow();

  void connected(XcbLink& link) override;
  void event(XcbLink& link, const xcb_generic_event_t& event) override;

private:
  struct Armed {
    std::uint64_t id = 0;
    Take take;
    std::shared_ptr<const Taken> taken;
    CallbackGate gate;
  };
  struct Grab {
    xcb_keycode_t keycode = 0;
    std::uint16_t numLock = 0;
  };

  static std::expected<void, XcbError> grab(XcbLink& link, const Grab& grab);
  static void ungrab(XcbLink& link, const Grab& grab);
  void pressed(XcbLink& link, const xcb_key_press_event_t& key);
  bool decide(XcbLink& link, const Armed& armed);

  const std::shared_ptr<XcbConnection> connection_;
  Executor& queue_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  std::mutex arming_;  // one `arm` or `end` at a time
  std::mutex taking_;
  std::mutex mutex_;
  std::optional<Armed> armed_;
  Grab grab_;
  std::uint64_t nextID_ = 0;
  // Pump thread only: a swallowed press whose release is still to come.
  bool swallowing_ = false;
};

std::expected<void, XcbError> PasteShortcutXcb::Dispatcher::grab(XcbLink& link, const Grab& grab) {
  std::vector<std::uint16_t> done;
  for (const auto mods : lockVariants(XCB_MOD_MASK_CONTROL, grab.numLock)) {
    auto result = link.check(xcb_grab_key_checked(link.get(), 0, link.root(), mods, grab.keycode,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
    if (!result) {
      for (const auto undo : done) (void)link.check(xcb_ungrab_key_checked(link.get(), grab.keycode, link.root(), undo));
      return result;
    }
    done.push_back(mods);
  }
  return {};
}

void PasteShortcutXcb::Dispatcher::ungrab(XcbLink& link, const Grab& grab) {
  for (const auto mods : lockVariants(XCB_MOD_MASK_CONTROL, grab.numLock))
    (void)link.check(xcb_ungrab_key_checked(link.get(), grab.keycode, link.root(), mods));
}

std::expected<std::uint64_t, PlatformError> PasteShortcutXcb::Dispatcher::arm(Take take, Taken taken) {
  std::lock_guard arming(arming_);
  {
    std::lock_guard lock(mutex_);
    if (armed_) return std::unexpected(PlatformError::failed("the paste chord is looked at already"));
  }
  auto link = connection_->linkOrError();
  if (!link) return std::unexpected(link.error());
  const auto keycode = xKeycodeFor(VirtualKey::kV);
  if (!keycode) return std::unexpected(PlatformError::unavailable("the paste key has no X key code"));
  const Grab wanted{*keycode, readModifierBits(**link).numLock};
  if (auto grabbed = grab(**link, wanted); !grabbed) {
    if (grabbed.error().accessRefused()) return std::unexpected(PlatformError::failed("another client holds Ctrl+V"));
    return std::unexpected(platformError(grabbed.error(), "Grabbing the paste chord"));
  }
  std::lock_guard lock(mutex_);
  grab_ = wanted;
  armed_ = Armed{++nextID_, std::move(take), std::make_shared<const Taken>(std::move(taken)), CallbackGate(queue_)};
  return nextID_;
}

void PasteShortcutXcb::Dispatcher::end(std::uint64_t id) {
  std::lock_guard arming(arming_);
  Grab grab;
  {
    std::lock_guard taking(taking_);
    std::lock_guard lock(mutex_);
    if (!armed_ || armed_->id != id) return;
    armed_->gate.close();
    armed_.reset();
    grab = grab_;
  }
  if (auto link = connection_->link()) ungrab(*link, grab);
}

std::optional<Target> PasteShortcutXcb::Dispatcher::focusedWindow() {
  auto link = connection_->link();
  if (!link) return std::nullopt;
  const xcb_window_t focused = focusedOrActive(*link);
  if (focused == XCB_WINDOW_NONE) return std::nullopt;
  return topLevel(*link, focused);
}

void PasteShortcutXcb::Dispatcher::connected(XcbLink& link) {
  swallowing_ = false;
  if (link.extensions().xkb) {
    const std::uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    (void)link.reply(xcb_xkb_per_client_flags(link.get(), XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0, 0, 0),
                     xcb_xkb_per_client_flags_reply);
  }
  std::optional<Grab> again;
  {
    std::lock_guard lock(mutex_);
    if (armed_) again = grab_;
  }
  // A display that came back holds none of our grabs.
  if (again) (void)grab(link, *again);
}

void PasteShortcutXcb::Dispatcher::event(XcbLink& link, const xcb_generic_event_t& event) {
  const std::uint8_t type = event.response_type & 0x7f;
  const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
  if (type == XCB_KEY_PRESS) {
    pressed(link, key);
  } else if (type == XCB_KEY_RELEASE && swallowing_) {
    // The grab ends with this release.
    std::lock_guard lock(mutex_);
    if (key.detail == grab_.keycode) swallowing_ = false;
  }
}

// Every press that reaches us comes from the grab, with the keyboard
// frozen: each one is answered here.
void PasteShortcutXcb::Dispatcher::pressed(XcbLink& link, const xcb_key_press_event_t& key) {
  bool swallow = swallowing_;  // a repeat of a swallowed press
  if (!swallow) {
    std::lock_guard taking(taking_);
    std::optional<Armed> armed;
    {
      std::lock_guard lock(mutex_);
      const std::uint16_t mods = key.state & kAllXModifiers & ~(XCB_MOD_MASK_LOCK | grab_.numLock);
      if (key.detail == grab_.keycode && mods == XCB_MOD_MASK_CONTROL) armed = armed_;
    }
    swallow = armed && decide(link, *armed);
  }
  swallowing_ = swallow;
  xcb_allow_events(link.get(), swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, key.time);
  (void)link.flush();
}

bool PasteShortcutXcb::Dispatcher::decide(XcbLink& link, const Armed& armed) {
  const xcb_window_t focused = focusedOrActive(link);
  const Target target = focused == XCB_WINDOW_NONE ? Target{} : topLevel(link, focused);
  if (!armed.take || !armed.take(target)) return false;
  armed.gate.post([taken = armed.taken, target] {
    if (*taken) (*taken)(target);
  });
  return true;
}

namespace {

// Looking at the chord; ending it undoes the grab.
class XcbArming final : public PasteShortcut::Arming {
public:
  XcbArming(std::shared_ptr<PasteShortcutXcb::Dispatcher> dispatcher, std::uint64_t id)
      : dispatcher_(std::move(dispatcher)), id_(id) {}
  ~XcbArming() override { dispatcher_->end(id_); }

private:
  std::shared_ptr<PasteShortcutXcb::Dispatcher> dispatcher_;
  std::uint64_t id_;
};

}  // namespace

Created<PasteShortcutXcb> PasteShortcutXcb::make(const std::string& display, Executor& queue) {
  auto connection = XcbConnection::open(display, "x11-paste-key");
  if (!connection) return std::unexpected(connection.error());
  auto dispatcher = std::make_shared<Dispatcher>(std::move(*connection), queue);
  if (!dispatcher->start()) return std::unexpected(PlatformError::unavailable("the X display connection has ended"));
  return std::unique_ptr<PasteShortcutXcb>(new PasteShortcutXcb(std::move(dispatcher)));
}

PasteShortcutXcb::~PasteShortcutXcb() = default;

Created<PasteShortcut::Arming> PasteShortcutXcb::arm(Take take, Taken taken) {
  auto id = dispatcher_->arm(std::move(take), std::move(taken));
  if (!id) return std::unexpected(id.error());
  return std::make_unique<XcbArming>(dispatcher_, *id);
}

std::optional<PasteShortcut::Target> PasteShortcutXcb::focusedWindow() { return dispatcher_->focusedWindow(); }

}  // namespace quandrel::platform
