#include "engine/wire/records/input_packet.h"

#include <string_view>

namespace quandrel {

namespace {

constexpr std::string_view kType = input_packet_key::type;
constexpr std::string_view kKey = input_packet_key::key;
constexpr std::string_view kFlags = input_packet_key::flags;
constexpr std::string_view kRepeatKey = input_packet_key::repeatKey;
constexpr std::string_view kPacketX = input_packet_key::x;
constexpr std::string_view kPacketY = input_packet_key::y;
constexpr std::string_view kButton = input_packet_key::button;
constexpr std::string_view kScrollY = input_packet_key::scrollY;
constexpr std::string_view kScrollX = input_packet_key::scrollX;
constexpr std::string_view kScrollPointY = input_packet_key::scrollPointY;
constexpr std::string_view kScrollPointX = input_packet_key::scrollPointX;
constexpr std::string_view kScrollFixedY = input_packet_key::scrollFixedY;
constexpr std::string_view kScrollFixedX = input_packet_key::scrollFixedX;
constexpr std::string_view kContinuous = input_packet_key::continuous;
constexpr std::string_view kScrollPhase = input_packet_key::scrollPhase;
constexpr std::string_view kMomentumPhase = input_packet_key::momentumPhase;
constexpr std::string_view kClickCount = input_packet_key::clickCount;
constexpr std::string_view kKeyboardType = input_packet_key::keyboardType;
constexpr std::string_view kPointerDeltaX = input_packet_key::pointerDeltaX;
constexpr std::string_view kPointerDeltaY = input_packet_key::pointerDeltaY;

}  // namespace

json::Json InputPacket::toJson() const {
  return json::Writer()
      .set(kType, type)
      .set(kKey, key)
      .set(kFlags, flags)
      .set(kRepeatKey, repeatKey)
      .set(kPacketX, x)
      .set(kPacketY, y)
      .set(kButton, button)
      .set(kScrollY, scrollY)
      .set(kScrollX, scrollX)
      .set(kScrollPointY, scrollPointY)
      .set(kScrollPointX, scrollPointX)
      .set(kScrollFixedY, scrollFixedY)
      .set(kScrollFixedX, scrollFixedX)
      .set(kContinuous, continuous)
      .set(kScrollPhase, scrollPhase)
      .set(kMomentumPhase, momentumPhase)
      .set(kClickCount, clickCount)
      .set(kKeyboardType, keyboardType)
      .set(kPointerDeltaX, pointerDeltaX)
      .set(kPointerDeltaY, pointerDeltaY)
      .take();
}

InputPacket InputPacket::fromJson(const json::Json& j) {
  json::Reader r(j);
  InputPacket p(r.required<std::uint32_t>(kType));
  p.key = r.required<std::uint16_t>(kKey);
  p.flags = r.required<std::uint64_t>(kFlags);
  p.repeatKey = r.required<bool>(kRepeatKey);
  p.x = r.required<double>(kPacketX);
  p.y = r.required<double>(kPacketY);
  p.button = r.required<std::uint8_t>(kButton);
  p.scrollY = r.required<std::int32_t>(kScrollY);
  p.scrollX = r.required<std::int32_t>(kScrollX);
  p.scrollPointY = r.required<std::int32_t>(kScrollPointY);
  p.scrollPointX = r.required<std::int32_t>(kScrollPointX);
  p.scrollFixedY = r.required<double>(kScrollFixedY);
  p.scrollFixedX = r.required<double>(kScrollFixedX);
  p.continuous = r.required<bool>(kContinuous);
  p.scrollPhase = r.required<std::uint32_t>(kScrollPhase);
  p.momentumPhase = r.required<std::uint32_t>(kMomentumPhase);
  p.clickCount = r.required<std::int32_t>(kClickCount);
  p.keyboardType = r.required<std::int32_t>(kKeyboardType);
  p.pointerDeltaX = r.optional<double>(kPointerDeltaX);
  p.pointerDeltaY = r.optional<double>(kPointerDeltaY);
  return p;
}

}  // namespace quandrel
