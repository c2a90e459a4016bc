#include "platform/linux/xcb/hot_keys_xcb.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/key_table.h"
#include "platform/linux/xcb/xcb_modifiers.h"
#include "platform/linux/xcb/xcb_xkb.h"
#include "platform/native_event.h"

namespace quandrel::platform {

namespace {

std::uint16_t xModifiersOf(std::uint64_t flags, const XModifierBits& bits) {
  std::uint16_t mods = 0;
  if ((flags & ModifierFlag::kShift) != 0) mods |= XCB_MOD_MASK_SHIFT;
  if ((flags & ModifierFlag::kCommand) != 0) mods |= XCB_MOD_MASK_CONTROL;
  if ((flags & ModifierFlag::kOption) != 0) mods |= bits.alt;
  if ((flags & ModifierFlag::kControl) != 0) mods |= bits.super;
  return mods;
}

}  // namespace

// Every chord of the service: grabs them, reads key events on the pump
// thread and hands each to the chord it belongs to. `mutex_` guards the
// chords, which `registerHotKey` and the registrations change from other
// threads; handlers run outside it.
class HotKeysXcb::Dispatcher final : public XcbConnection::Participant,
                                     public std::enable_shared_from_this<Dispatcher> {
public:
  struct Chord {
    xcb_keycode_t keycode = 0;
    std::uint16_t mods = 0;      // without the locks
    std::uint16_t numLock = 0;   // the NumLock bit when grabbed
    std::shared_ptr<const Handler> handler;
  };

  explicit Dispatcher(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}

  bool start() {
    registration_ = connection_->addParticipant(*this);
    return registration_ != nullptr;
  }
  void stop() { registration_.reset(); }

  XcbConnection& connection() { return *connection_; }

  std::expected<std::uint64_t, PlatformError> add(std::uint16_t key, std::uint64_t flags, Handler handler);
  void remove(std::uint64_t id);

  void connected(XcbLink& link) override;
  void event(XcbLink& link, const xcb_generic_event_t& event) override;

private:
  static std::expected<void, XcbError> grab(XcbLink& link, const Chord& chord);
  static void ungrab(XcbLink& link, const Chord& chord);
  void deliver(std::uint64_t id, Transition transition);

  const std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  std::mutex mutex_;
  std::map<std::uint64_t, Chord> chords_;
  std::uint64_t nextID_ = 0;
  // Pump thread only: the chord whose key is down, and that key.
  std::optional<std::uint64_t> held_;
  xcb_keycode_t heldKey_ = 0;
};

std::expected<void, XcbError> HotKeysXcb::Dispatcher::grab(XcbLink& link, const Chord& chord) {
  std::vector<std::uint16_t> done;
  for (const auto mods : lockVariants(chord.mods, chord.numLock)) {
    auto result = link.check(xcb_grab_key_checked(link.get(), 0, link.root(), mods, chord.keycode,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (!result) {
      for (const auto undo : done) (void)link.check(xcb_ungrab_key_checked(link.get(), chord.keycode, link.root(), undo));
      return result;
    }
    done.push_back(mods);
  }
  return {};
}

void HotKeysXcb::Dispatcher::ungrab(XcbLink& link, const Chord& chord) {
  for (const auto mods : lockVariants(chord.mods, chord.numLock))
    (void)link.check(xcb_ungrab_key_checked(link.get(), chord.keycode, link.root(), mods));
}

std::expected<std::uint64_t, PlatformError> HotKeysXcb::Dispatcher::add(std::uint16_t key, std::uint64_t flags,
                                                                         Handler handler) {
  auto link = connection_->linkOrError();
  if (!link) return std::unexpected(link.error());
  const auto keycode = xKeycodeFor(key);
  if (!keycode) return std::unexpected(PlatformError::unavailable("the key has no X key code"));
  const XModifierBits bits = readModifierBits(**link);
  Chord chord{*keycode, xModifiersOf(flags, bits), bits.numLock, std::make_shared<const Handler>(std::move(handler))};
  if (auto grabbed = grab(**link, chord); !grabbed) {
    if (grabbed.error().accessRefused())
      return std::unexpected(PlatformError::failed("another client holds the chord"));
    return std::unexpected(platformError(grabbed.error(), "Grabbing a hot key"));
  }
  std::lock_guard lock(mutex_);
  chords_.emplace(++nextID_, std::move(chord));
  return nextID_;
}

void HotKeysXcb::Dispatcher::remove(std::uint64_t id) {
  std::optional<Chord> chord;
  {
    std::lock_guard lock(mutex_);
    if (auto found = chords_.find(id); found != chords_.end()) {
      chord = std::move(found->second);
      chords_.erase(found);
    }
  }
  if (!chord) return;
  if (auto link = connection_->link()) ungrab(*link, *chord);
}

void HotKeysXcb::Dispatcher::connected(XcbLink& link) {
  if (link.extensions().xkb) {
    const std::uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    auto flags = link.reply(xcb_xkb_per_client_flags(link.get(), XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0,
                                                     0, 0),
                            xcb_xkb_per_client_flags_reply);
    if (!flags || ((*flags)->value & detectable) == 0)
      xcbLogger().notice("Detectable auto-repeat refused; a held hot key may report again");
  }
  held_.reset();
  std::vector<Chord> chords;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, chord] : chords_) chords.push_back(chord);
  }
  // A display that came back holds none of our grabs.
  for (const auto& chord : chords) (void)grab(link, chord);
}

void HotKeysXcb::Dispatcher::event(XcbLink& link, const xcb_generic_event_t& event) {
  (void)link;
  const std::uint8_t type = event.response_type & 0x7f;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
  const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
  if (type == XCB_KEY_RELEASE) {
    if (held_ && key.detail == heldKey_) {
      const auto id = *held_;
      held_.reset();
      deliver(id, Transition::released);
    }
    return;
  }
  std::optional<std::uint64_t> match;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, chord] : chords_) {
      const std::uint16_t mods = key.state & kAllXModifiers & ~(XCB_MOD_MASK_LOCK | chord.numLock);
      if (chord.keycode == key.detail && mods == chord.mods) match = id;
    }
  }
  if (!match) return;
  held_ = match;
  heldKey_ = key.detail;
  deliver(*match, Transition::pressed);
}

void HotKeysXcb::Dispatcher::deliver(std::uint64_t id, Transition transition) {
  std::shared_ptr<const Handler> handler;
  {
    std::lock_guard lock(mutex_);
    if (auto found = chords_.find(id); found != chords_.end()) handler = found->second.handler;
  }
  if (handler && *handler) (*handler)(transition);
}

namespace {

// One chord; destroying it undoes the grabs.
class HeldHotKey final : public HotKeys::Registration {
public:
  HeldHotKey(std::shared_ptr<HotKeysXcb::Dispatcher> dispatcher, std::uint64_t id)
      : dispatcher_(std::move(dispatcher)), id_(id) {}
  ~HeldHotKey() override { dispatcher_->remove(id_); }

private:
  std::shared_ptr<HotKeysXcb::Dispatcher> dispatcher_;
  std::uint64_t id_;
};

}  // namespace

Created<HotKeysXcb> HotKeysXcb::make(const std::string& display) {
  auto connection = XcbConnection::open(display, "x11-hotkeys");
  if (!connection) return std::unexpected(connection.error());
  auto dispatcher = std::make_shared<Dispatcher>(std::move(*connection));
  if (!dispatcher->start()) return std::unexpected(PlatformError::unavailable("the X display connection has ended"));
  return std::unique_ptr<HotKeysXcb>(new HotKeysXcb(std::move(dispatcher)));
}

HotKeysXcb::~HotKeysXcb() = default;

Created<HotKeys::Registration> HotKeysXcb::registerHotKey(std::uint16_t key, std::uint64_t flags, Handler handler) {
  auto id = dispatcher_->add(key, flags, std::move(handler));
  if (!id) return std::unexpected(id.error());
  return std::make_unique<HeldHotKey>(dispatcher_, *id);
}

}  // namespace quandrel::platform
