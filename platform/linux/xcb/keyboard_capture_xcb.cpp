#include "platform/linux/xcb/keyboard_capture_xcb.h"

#include <xcb/xinput.h>

#include <algorithm>

#include "platform/key_table.h"
#include "platform/linux/xcb/xcb_modifiers.h"
#include "platform/linux/xcb/xcb_xkb.h"

namespace quandrel::platform {

namespace {

using Field = NativeEventField;

constexpr std::uint64_t kChordFlags = ModifierFlag::kControl | ModifierFlag::kOption | ModifierFlag::kCommand;

std::vector<std::uint16_t> virtualKeysOf(const std::bitset<256>& down, bool* other = nullptr) {
  std::vector<std::uint16_t> keys;
  for (std::size_t code = 0; code < down.size(); ++code) {
    if (!down.test(code)) continue;
    if (auto key = virtualKeyFor(static_cast<std::uint8_t>(code))) {
      keys.push_back(*key);
    } else if (other != nullptr) {
      *other = true;
    }
  }
  std::ranges::sort(keys);
  return keys;
}

std::bitset<256> bitsOf(const XKeymap& keymap) {
  std::bitset<256> down;
  for (std::size_t code = 0; code < down.size(); ++code) down[code] = ((keymap[code / 8] >> (code % 8)) & 1) != 0;
  return down;
}

// The first master keyboard; 0 when there is none.
std::uint16_t masterKeyboard(XcbLink& link) {
  auto devices = link.reply(xcb_input_xi_query_device(link.get(), XCB_INPUT_DEVICE_ALL_MASTER),
                            xcb_input_xi_query_device_reply);
  if (!devices) return 0;
  for (auto it = xcb_input_xi_query_device_infos_iterator(devices->get()); it.rem > 0;
       xcb_input_xi_device_info_next(&it)) {
    if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD) return it.data->deviceid;
  }
  return 0;
}

std::optional<XKeymap> queryKeymap(XcbLink& link) {
  auto keymap = link.reply(xcb_query_keymap(link.get()), xcb_query_keymap_reply);
  if (!keymap) return std::nullopt;
  XKeymap keys{};
  std::copy(std::begin((*keymap)->keys), std::end((*keymap)->keys), keys.begin());
  return keys;
}

}  // namespace

CapturedKeys::CapturedKeys(const XKeymap& keymap) : down_(bitsOf(keymap)) {}

std::optional<NativeEvent> CapturedKeys::translate(std::uint8_t keycode, bool press, bool repeat,
                                                   bool capsLockedBefore, bool synthesized) {
  down_[keycode] = press;
  const auto key = virtualKeyFor(keycode);
  if (!key) return std::nullopt;
  const auto modifier = modifierKey(*key);
  // Caps lock toggles its lock when pressed (a repeat does not).
  const bool capsAfter = modifier && modifier->virtualKey == VirtualKey::kCapsLock && press && !repeat
                             ? !capsLockedBefore
                             : capsLockedBefore;
  NativeEvent event(modifier ? NativeEvent::kFlagsChanged : (press ? NativeEvent::kKeyDown : NativeEvent::kKeyUp));
  event.flags = modifierFlags(virtualKeysOf(down_), capsAfter);
  event.setIntegerValue(Field::keyboardKeycode, *key);
  event.setIntegerValue(Field::keyboardAutorepeat, repeat ? 1 : 0);
  event.setIntegerValue(Field::keyboardType, 0);
  if (synthesized) event.setIntegerValue(Field::sourceUserData, NativeEvent::kInjectedTag);
  return event;
}

bool CapturedKeys::emergencyChord(const NativeEvent& event) {
  return event.type == NativeEvent::kKeyDown &&
         event.integerValue(Field::keyboardKeycode) == VirtualKey::kEscape && (event.flags & kChordFlags) == kChordFlags;
}

KeyboardCapture::KeyState keyStateOf(const XKeymap& keymap, bool capsLocked) {
  KeyboardCapture::KeyState state;
  state.keysDown = virtualKeysOf(bitsOf(keymap), &state.otherKeyDown);
  state.flags = modifierFlags(state.keysDown, capsLocked);
  return state;
}

// One grab: a participant of the capture's connection that grabs when
// connected, reports key events and ends on the chord or the display's loss.
// Every member below the registration is used on the pump thread only.
class KeyboardCaptureXcb::HeldGrab final : public Grab, public XcbConnection::Participant {
public:
  HeldGrab(std::shared_ptr<XcbConnection> connection, std::shared_ptr<std::atomic<bool>> holding, Handlers handlers)
      : connection_(std::move(connection)), holding_(std::move(holding)), handlers_(std::move(handlers)) {}

  ~HeldGrab() override {
    registration_.reset();
    if (grabbed_ && !over_) {
      if (auto link = connection_->link()) release(*link);
    }
    holding_->store(false);
  }

  bool start() {
    registration_ = connection_->addParticipant(*this);
    return registration_ != nullptr;
  }

  void connected(XcbLink& link) override {
    if (started_) return;  // a display that came back holds no grab of ours
    started_ = true;
    const GrabOutcome outcome = tryGrab(link);
    if (outcome != GrabOutcome::grabbed) over_ = true;
    if (handlers_.started) handlers_.started(outcome);
  }

  void event(XcbLink& link, const xcb_generic_event_t& event) override {
    if (!grabbed_ || over_ || (event.response_type & 0x7f) != XCB_GE_GENERIC) return;
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    if (generic.extension != link.extensions().xinputOpcode) return;
    if (generic.event_type != XCB_INPUT_KEY_PRESS && generic.event_type != XCB_INPUT_KEY_RELEASE) return;
    const auto& key = reinterpret_cast<const xcb_input_key_press_event_t&>(event);
    if (key.deviceid != device_) return;
    auto translated = keys_->translate(static_cast<std::uint8_t>(key.detail), key.event_type == XCB_INPUT_KEY_PRESS,
                                       (key.flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0,
                                       (key.mods.locked & XCB_MOD_MASK_LOCK) != 0,
                                       key.sourceid != 0 && key.sourceid == link.extensions().xtestKeyboard);
    if (!translated) return;
    if (handlers_.key) handlers_.key(*translated);
    if (CapturedKeys::emergencyChord(*translated)) {
      release(link);
      end();
    }
  }

  void disconnected() override {
    if (grabbed_ && !over_) end();
  }

private:
  GrabOutcome tryGrab(XcbLink& link) {
    if (!link.extensions().xinput22) return GrabOutcome::failed;
    device_ = masterKeyboard(link);
    auto keymap = queryKeymap(link);
    if (device_ == 0 || !keymap) return GrabOutcome::failed;
    keys_.emplace(*keymap);
    const std::uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE;
    auto reply = link.reply(xcb_input_xi_grab_device(link.get(), link.root(), XCB_CURRENT_TIME, XCB_NONE, device_,
                                                     XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                                     XCB_INPUT_GRAB_OWNER_NO_OWNER, 1, &mask),
                            xcb_input_xi_grab_device_reply);
    if (!reply) return GrabOutcome::failed;
    switch ((*reply)->status) {
      case XCB_GRAB_STATUS_SUCCESS:
        grabbed_ = true;
        return GrabOutcome::grabbed;
      case XCB_GRAB_STATUS_ALREADY_GRABBED:
      case XCB_GRAB_STATUS_FROZEN:
        return GrabOutcome::secureInput;
      default:
        return GrabOutcome::failed;
    }
  }

  // Gives the keyboard back and waits until the server has done so, so
  // keys typed after the grab's end reach their windows.
  void release(XcbLink& link) {
    (void)link.check(xcb_input_xi_ungrab_device_checked(link.get(), XCB_CURRENT_TIME, device_));
  }

  void end() {
    over_ = true;
    if (handlers_.lost) handlers_.lost();
  }

  const std::shared_ptr<XcbConnection> connection_;
  const std::shared_ptr<std::atomic<bool>> holding_;
  const Handlers handlers_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  bool started_ = false;
  bool grabbed_ = false;
  bool over_ = false;
  std::uint16_t device_ = 0;
  std::optional<CapturedKeys> keys_;
};

Created<KeyboardCaptureXcb> KeyboardCaptureXcb::make(const std::string& display) {
  auto connection = XcbConnection::open(display, "x11-capture");
  if (!connection) return std::unexpected(connection.error());
  auto link = (*connection)->linkOrError();
  if (!link) return std::unexpected(link.error());
  if (!(*link)->extensions().xinput22) {
    return std::unexpected(PlatformError::unavailable("the X display has no XInput 2.2"));
  }
  return std::unique_ptr<KeyboardCaptureXcb>(new KeyboardCaptureXcb(std::move(*connection)));
}

bool KeyboardCaptureXcb::secureInputActive() {
  // Our own grab holds the keyboard: no other application does.
  if (holding_->load()) return false;
  auto link = connection_->link();
  if (!link) return false;
  auto reply = link->reply(xcb_grab_keyboard(link->get(), 0, link->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC),
                           xcb_grab_keyboard_reply);
  if (!reply) return false;
  if ((*reply)->status == XCB_GRAB_STATUS_SUCCESS) {
    (void)link->check(xcb_ungrab_keyboard_checked(link->get(), XCB_CURRENT_TIME));
    return false;
  }
  return (*reply)->status == XCB_GRAB_STATUS_ALREADY_GRABBED || (*reply)->status == XCB_GRAB_STATUS_FROZEN;
}

std::optional<KeyboardCapture::KeyState> KeyboardCaptureXcb::keyState() {
  auto link = connection_->link();
  if (!link) return std::nullopt;
  auto keymap = queryKeymap(*link);
  if (!keymap) return std::nullopt;
  return keyStateOf(*keymap, capsLocked(*link));
}

Created<KeyboardCapture::Grab> KeyboardCaptureXcb::grab(Handlers handlers) {
  // Without a display the grab could only begin whenever one came back.
  if (auto link = connection_->linkOrError(); !link) return std::unexpected(link.error());
  if (holding_->exchange(true)) return std::unexpected(PlatformError::failed("a keyboard grab is already held"));
  auto grab = std::make_unique<HeldGrab>(connection_, holding_, std::move(handlers));
  if (!grab->start()) return std::unexpected(PlatformError::unavailable("the X display connection has ended"));
  return grab;
}

}  // namespace quandrel::platform
