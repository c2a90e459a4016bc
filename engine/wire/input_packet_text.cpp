#include "engine/wire/input_packet_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace quandrel {

namespace {

// One member of the form: its key, how to read a present value, how to write it.
struct Member {
  std::string_view key;
  void (*read)(JsonTextReader& reader, InputPacket& packet);
  void (*write)(JsonTextWriter& writer, const InputPacket& packet);
  bool required;
};

template <typename T>
T readValue(JsonTextReader& reader) {
  if constexpr (std::is_same_v<T, bool>) {
    return reader.readBool();
  } else if constexpr (std::is_same_v<T, double>) {
    return reader.readDouble();
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<T>(reader.readSigned(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  } else {
    return static_cast<T>(reader.readUnsigned(std::numeric_limits<T>::max()));
  }
}

template <typename T>
void writeValue(JsonTextWriter& writer, T value) {
  if constexpr (std::is_same_v<T, bool>) {
    writer.boolean(value);
  } else if constexpr (std::is_same_v<T, double>) {
    writer.number(value);
  } else if constexpr (std::is_signed_v<T>) {
    writer.signedInteger(value);
  } else {
    writer.unsignedInteger(value);
  }
}

template <auto Field>
constexpr Member required(std::string_view key) {
  using T = std::remove_cvref_t<decltype(std::declval<InputPacket&>().*Field)>;
  return Member{key, [](JsonTextReader& r, InputPacket& p) { p.*Field = readValue<T>(r); },
                [](JsonTextWriter& w, const InputPacket& p) { writeValue<T>(w, p.*Field); }, true};
}

template <auto Field>
constexpr Member optional(std::string_view key) {
  using T = typename std::remove_cvref_t<decltype(std::declval<InputPacket&>().*Field)>::value_type;
  return Member{key, [](JsonTextReader& r, InputPacket& p) { p.*Field = readValue<T>(r); },
                [](JsonTextWriter& w, const InputPacket& p) { writeValue<T>(w, *(p.*Field)); }, false};
}

// The keys of InputPacket's JSON form, in its field order.
constexpr std::array kMembers{
    required<&InputPacket::type>(input_packet_key::type),
    required<&InputPacket::key>(input_packet_key::key),
    required<&InputPacket::flags>(input_packet_key::flags),
    required<&InputPacket::repeatKey>(input_packet_key::repeatKey),
    required<&InputPacket::x>(input_packet_key::x),
    required<&InputPacket::y>(input_packet_key::y),
    required<&InputPacket::button>(input_packet_key::button),
    required<&InputPacket::scrollY>(input_packet_key::scrollY),
    required<&InputPacket::scrollX>(input_packet_key::scrollX),
    required<&InputPacket::scrollPointY>(input_packet_key::scrollPointY),
    required<&InputPacket::scrollPointX>(input_packet_key::scrollPointX),
    required<&InputPacket::scrollFixedY>(input_packet_key::scrollFixedY),
    required<&InputPacket::scrollFixedX>(input_packet_key::scrollFixedX),
    required<&InputPacket::continuous>(input_packet_key::continuous),
    required<&InputPacket::scrollPhase>(input_packet_key::scrollPhase),
    required<&InputPacket::momentumPhase>(input_packet_key::momentumPhase),
    required<&InputPacket::clickCount>(input_packet_key::clickCount),
    required<&InputPacket::keyboardType>(input_packet_key::keyboardType),
    optional<&InputPacket::pointerDeltaX>(input_packet_key::pointerDeltaX),
    optional<&InputPacket::pointerDeltaY>(input_packet_key::pointerDeltaY),
};
constexpr std::size_t kPointerDeltaXMember = 18;
constexpr std::size_t kPointerDeltaYMember = 19;
static_assert(kMembers.size() == kPointerDeltaYMember + 1 && !kMembers[kPointerDeltaXMember].required &&
              !kMembers[kPointerDeltaYMember].required);

constexpr std::uint32_t requiredMask() {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < kMembers.size(); ++i)
    if (kMembers[i].required) mask |= 1u << i;
  return mask;
}
constexpr std::uint32_t kRequired = requiredMask();

constexpr auto sortedMembers() {
  std::array<std::uint8_t, kMembers.size()> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint8_t>(i);
  std::sort(order.begin(), order.end(),
            [](std::uint8_t a, std::uint8_t b) { return kMembers[a].key < kMembers[b].key; });
  return order;
}
constexpr auto kMembersByKey = sortedMembers();

int findMember(std::string_view key) {
  auto it = std::lower_bound(kMembersByKey.begin(), kMembersByKey.end(), key,
                             [](std::uint8_t index, std::string_view k) { return kMembers[index].key < k; });
  if (it == kMembersByKey.end() || kMembers[*it].key != key) return -1;
  return *it;
}

}  // namespace

void InputPacketText::write(JsonTextWriter& writer, const InputPacket& packet) {
  writer.beginObject();
  for (std::size_t i = 0; i < kPointerDeltaXMember; ++i) {
    writer.key(kMembers[i].key);
    kMembers[i].write(writer, packet);
  }
  for (std::size_t i : {kPointerDeltaXMember, kPointerDeltaYMember}) {
    const auto& delta = i == kPointerDeltaXMember ? packet.pointerDeltaX : packet.pointerDeltaY;
    if (!delta) continue;
    writer.key(kMembers[i].key);
    kMembers[i].write(writer, packet);
  }
  writer.endObject();
}

InputPacket InputPacketText::read(JsonTextReader& reader) {
  InputPacket packet;
  std::uint32_t seen = 0;
  std::size_t next = 0;  // senders write the keys in table order: try that first
  reader.readObject([&](std::string_view key) {
    const int index =
        next < kMembers.size() && kMembers[next].key == key ? static_cast<int>(next) : findMember(key);
    if (index >= 0) next = static_cast<std::size_t>(index) + 1;
    if (index < 0) {
      reader.skipValue();
      return;
    }
    const auto bit = 1u << index;
    if (reader.nextIsNull()) {
      // Null reads as a missing key: absent for a delta, an error for the rest.
      seen &= ~bit;
      if (index == static_cast<int>(kPointerDeltaXMember)) packet.pointerDeltaX.reset();
      if (index == static_cast<int>(kPointerDeltaYMember)) packet.pointerDeltaY.reset();
      return;
    }
    try {
      kMembers[index].read(reader, packet);
    } catch (const json::DecodeError& e) {
      throw json::DecodeError(std::string("key \"").append(kMembers[index].key).append("\": ").append(e.what()));
    }
    seen |= bit;
  });
  if ((seen & kRequired) != kRequired) {
    for (std::size_t i = 0; i < kMembers.size(); ++i)
      if ((kRequired & ~seen) & (1u << i))
        json::throwDecode(std::string("missing key \"").append(kMembers[i].key).append("\""));
  }
  return packet;
}

}  // namespace quandrel
