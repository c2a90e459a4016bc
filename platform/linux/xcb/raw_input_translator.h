#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "platform/linux/xcb/keyboard_capture_xcb.h"
#include "platform/native_event.h"

namespace quandrel::platform {

// One XInput raw event, as far as the translation needs it.
struct RawInput {
  std::uint16_t type = 0;      // XCB_INPUT_RAW_KEY_PRESS ... XCB_INPUT_RAW_MOTION
  std::uint16_t deviceid = 0;  // the slave device
  std::uint32_t detail = 0;    // X key code or X button
  std::uint32_t flags = 0;     // XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT for a repeat
  bool synthesized = false;    // sent by an XTEST device
  // The device's motion on valuators 0 and 1 after acceleration, when the
  // event has them; positions (not motion) when `absolute`.
  std::optional<double> x;
  std::optional<double> y;
  bool absolute = false;
};

// Turns the raw events of one session into the system's input events (see
// InputTap for what each carries), keeping what a raw event lacks: the
// modifiers and buttons held, and each absolute device's last position so
// that its motion becomes deltas. One tap connection's, on its pump thread.
class RawInputTranslator {
public:
  // `keymap` and `capsLocked`: the keyboard when the session began.
  RawInputTranslator(const XKeymap& keymap, bool capsLocked);

  // The event of `raw` with the pointer at `location` afterwards; none for
  // a key without a virtual code, a wheel release, or motion on other axes
  // only (a scroll valuator).
  std::optional<NativeEvent> translate(const RawInput& raw, NativePoint location);

  // The last position of absolute `device`, when known from elsewhere (the
  // XTEST pointer reports the pointer's own position): its next motion then
  // moves from there.
  void seed(std::uint16_t device, NativePoint position) { positions_[device] = {position.x, position.y}; }

  // Where the pointer is before the first event.
  void startAt(NativePoint location) { lastLocation_ = location; }
  // The location given with the last event was not where the pointer is
  // (the last known one): a device found to report positions then moves
  // from its own next position, never from that one.
  void forgetLocation() { lastLocation_.reset(); }
  // Whether the translation of motion `raw` depends on the location given
  // with it: motion of a device not (yet) known to report positions, since
  // the location tells such a device apart. Injected motion is the
  // pointer's own position, also needed, by whoever handles it.
  bool needsLocation(const RawInput& raw) const {
    return raw.synthesized || !(raw.absolute || positionDevices_.contains(raw.deviceid));
  }

  std::uint64_t flags() const { return flags_; }

private:
  std::optional<NativeEvent> key(const RawInput& raw);
  std::optional<NativeEvent> button(const RawInput& raw, bool press);
  std::optional<NativeEvent> motion(const RawInput& raw, NativePoint location);
  bool reportsPositions(const RawInput& raw, NativePoint location);

  CapturedKeys keys_;
  std::uint64_t flags_ = 0;
  std::set<std::uint8_t> buttons_;
  std::map<std::uint16_t, std::pair<std::optional<double>, std::optional<double>>> positions_;
  // Devices that announce relative axes but were seen reporting the
  // pointer's position (nested servers' mice do).
  std::set<std::uint16_t> positionDevices_;
  std::optional<NativePoint> lastLocation_;
};

}  // namespace quandrel::platform
