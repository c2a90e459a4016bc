#pragma once

#include <string_view>

#include <cstdint>
#include <optional>

#include "runtime/json.h"

namespace quandrel {

// The JSON keys of an input packet, shared by its general and its fast text form.
namespace input_packet_key {
inline constexpr std::string_view type = "type";
inline constexpr std::string_view key = "key";
inline constexpr std::string_view flags = "flags";
inline constexpr std::string_view repeatKey = "repeatKey";
inline constexpr std::string_view x = "x";
inline constexpr std::string_view y = "y";
inline constexpr std::string_view button = "button";
inline constexpr std::string_view scrollY = "scrollY";
inline constexpr std::string_view scrollX = "scrollX";
inline constexpr std::string_view scrollPointY = "scrollPointY";
inline constexpr std::string_view scrollPointX = "scrollPointX";
inline constexpr std::string_view scrollFixedY = "scrollFixedY";
inline constexpr std::string_view scrollFixedX = "scrollFixedX";
inline constexpr std::string_view continuous = "continuous";
inline constexpr std::string_view scrollPhase = "scrollPhase";
inline constexpr std::string_view momentumPhase = "momentumPhase";
inline constexpr std::string_view clickCount = "clickCount";
inline constexpr std::string_view keyboardType = "keyboardType";
inline constexpr std::string_view pointerDeltaX = "pointerDeltaX";
inline constexpr std::string_view pointerDeltaY = "pointerDeltaY";
}  // namespace input_packet_key

// One keyboard, mouse or scroll event in portable form. Numbers keep the
// platform event numbering of the controlling side (event types, key codes,
// buttons, modifier bits). This is only the record; whether a packet may be
// sent or applied is decided by NativeInputCodec::validationFailure.
//
// JSON: keys are the field names; the 18 non-optional keys are required on
// reading (the defaults below apply only to packets made in code), the two
// pointer deltas are written only when present; integers must fit their
// field exactly and non-finite doubles cannot be written.
struct InputPacket {
  std::uint32_t type = 0;        // event type (1 left down ... 27 other dragged)
  std::uint16_t key = 0;         // virtual key code of a key or modifier event
  std::uint64_t flags = 0;       // portable modifier flags
  bool repeatKey = false;        // automatic key repeat
  double x = 0;                  // location in global display points
  double y = 0;
  std::uint8_t button = 0;       // 0 left, 1 right, 2 and above other buttons
  std::int32_t scrollY = 0;      // line deltas
  std::int32_t scrollX = 0;
  std::int32_t scrollPointY = 0;  // pixel deltas
  std::int32_t scrollPointX = 0;
  double scrollFixedY = 0;       // fixed-point deltas, as doubles
  double scrollFixedX = 0;
  bool continuous = false;       // scroll from a continuous (point-precise) device
  std::uint32_t scrollPhase = 0;
  std::uint32_t momentumPhase = 0;
  std::int32_t clickCount = 1;
  std::int32_t keyboardType = 0;
  std::optional<double> pointerDeltaX;  // relative motion; both or neither
  std::optional<double> pointerDeltaY;

  InputPacket() = default;
  // A packet of the given event type with every other field at its default.
  explicit InputPacket(std::uint32_t eventType) : type(eventType) {}

  // Every field compared; doubles numerically (a NaN never equals).
  friend bool operator==(const InputPacket&, const InputPacket&) = default;

  json::Json toJson() const;
  static InputPacket fromJson(const json::Json& j);
};

}  // namespace quandrel
