#include "engine/wire/binary_input.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "engine/wire/records/keyboard_layout.h"
#include "engine/wire/records/native_input_codec.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

constexpr std::uint8_t kFormAcknowledgement = 0;
constexpr std::uint8_t kFormMessage = 1;

constexpr std::uint8_t kFlagEntry = 1 << 0;
constexpr std::uint8_t kFlagInputTiming = 1 << 1;
constexpr std::uint8_t kFlagReceiverTimings = 1 << 2;
constexpr std::uint8_t kFlagKeyboardLayout = 1 << 3;
constexpr std::uint8_t kFlagPointerDeltas = 1 << 4;
constexpr std::uint8_t kFlagsAnyKind = 0x0F;  // bits every kind may use
constexpr std::uint8_t kFlagsInputKind = 0x1F;

constexpr std::size_t kUuidBytes = 16;
constexpr std::size_t kTimingBytes = 16;
constexpr std::size_t kInputPacketBytes = 81;
constexpr std::size_t kPointerDeltaBytes = 16;

// Kind bytes of the kinds with their own decode rule.
constexpr std::uint8_t kKindInput = 0;
constexpr std::uint8_t kKindEntryAck = 3;
constexpr std::uint8_t kKindAppliedAck = 4;

[[noreturn]] void malformed() { fail(BinaryInputError::malformed); }

template <typename T>
T require(std::optional<T> value) {
  if (!value) malformed();
  return *value;
}

bool validReceiverTime(double milliseconds) {
  return std::isfinite(milliseconds) && milliseconds >= 0 && milliseconds <= BinaryInput::kMaximumReceiverMilliseconds;
}

std::optional<std::uint8_t> kindByte(const WireMessage& message) {
  for (std::size_t i = 0; i < BinaryInput::kinds.size(); ++i) {
    if (message.kind == rawValue(BinaryInput::kinds[i])) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

void appendInputPacket(Bytes& out, const InputPacket& p) {
  appendU32(out, p.type);
  appendU16(out, p.key);
  appendU64(out, p.flags);
  appendU8(out, p.repeatKey ? 1 : 0);
  appendDouble(out, p.x);
  appendDouble(out, p.y);
  appendU8(out, p.button);
  appendU32(out, static_cast<std::uint32_t>(p.scrollY));
  appendU32(out, static_cast<std::uint32_t>(p.scrollX));
  appendU32(out, static_cast<std::uint32_t>(p.scrollPointY));
  appendU32(out, static_cast<std::uint32_t>(p.scrollPointX));
  appendDouble(out, p.scrollFixedY);
  appendDouble(out, p.scrollFixedX);
  appendU8(out, p.continuous ? 1 : 0);
  appendU32(out, p.scrollPhase);
  appendU32(out, p.momentumPhase);
  appendU32(out, static_cast<std::uint32_t>(p.clickCount));
  appendU32(out, static_cast<std::uint32_t>(p.keyboardType));
  if (p.pointerDeltaX) {
    appendDouble(out, *p.pointerDeltaX);
    appendDouble(out, *p.pointerDeltaY);
  }
}

bool readBool(ByteReader& reader) {
  const std::uint8_t value = require(reader.u8());
  if (value > 1) malformed();
  return value == 1;
}

std::int32_t readI32(ByteReader& reader) { return static_cast<std::int32_t>(require(reader.u32())); }

// Fills `p`, which starts as InputPacket(type) would.
void readInputPacket(ByteReader& reader, bool withDeltas, InputPacket& p) {
  p.type = require(reader.u32());
  p.key = require(reader.u16());
  p.flags = require(reader.u64());
  p.repeatKey = readBool(reader);
  p.x = require(reader.float64());
  p.y = require(reader.float64());
  p.button = require(reader.u8());
  p.scrollY = readI32(reader);
  p.scrollX = readI32(reader);
  p.scrollPointY = readI32(reader);
  p.scrollPointX = readI32(reader);
  p.scrollFixedY = require(reader.float64());
  p.scrollFixedX = require(reader.float64());
  p.continuous = readBool(reader);
  p.scrollPhase = require(reader.u32());
  p.momentumPhase = require(reader.u32());
  p.clickCount = readI32(reader);
  p.keyboardType = readI32(reader);
  if (withDeltas) {
    p.pointerDeltaX = require(reader.float64());
    p.pointerDeltaY = require(reader.float64());
  }
  if (NativeInputCodec::validationFailure(p)) malformed();
}

void appendHeader(Bytes& out, std::uint8_t form, const Uuid& epoch, std::uint64_t delivery) {
  appendBytes(out, BinaryInput::magic);
  appendU8(out, form);
  appendUuid(out, epoch);
  appendU64(out, delivery);
}

// Where the delivery number stands in every packet: after magic, form and epoch.
constexpr std::size_t kDeliveryOffset = BinaryInput::kHeaderBytes - 8;

}  // namespace

Bytes BinaryInput::encode(const Envelope& envelope) {
  if (envelope.message) return encodeMessage(envelope.epoch, envelope.delivery, *envelope.message);
  if (envelope.delivery == 0) malformed();
  Bytes out;
  out.reserve(kHeaderBytes);
  appendHeader(out, kFormAcknowledgement, envelope.epoch, envelope.delivery);
  return out;
}

void BinaryInput::renumber(Bytes& packet, std::uint64_t delivery) {
  if (delivery == 0 || packet.size() < kHeaderBytes) malformed();
  Bytes number;
  appendU64(number, delivery);
  std::copy(number.begin(), number.end(), packet.begin() + kDeliveryOffset);
}

Bytes BinaryInput::encodeMessage(const Uuid& epoch, std::uint64_t delivery, const WireMessage& message) {
  if (delivery == 0) malformed();
  const std::optional<std::uint8_t> kind = kindByte(message);
  if (!kind || !message.lease || message.epoch != epoch) malformed();

  std::uint8_t flags = 0;
  std::size_t size = kMessageHeaderBytes;
  if (message.entry) {
    flags |= kFlagEntry;
    size += kUuidBytes;
  }
  if (message.inputTiming == true) flags |= kFlagInputTiming;
  if (message.inputReceiverQueueMS || message.inputReceiverApplyMS) {
    if (!message.inputReceiverQueueMS || !message.inputReceiverApplyMS ||
        !validReceiverTime(*message.inputReceiverQueueMS) || !validReceiverTime(*message.inputReceiverApplyMS)) {
      malformed();
    }
    flags |= kFlagReceiverTimings;
    size += kTimingBytes;
  }
  if (message.keyboardLayoutID) {
    if (!KeyboardLayout::validIdentifier(*message.keyboardLayoutID)) malformed();
    flags |= kFlagKeyboardLayout;
    size += 1 + message.keyboardLayoutID->size();
  }
  if (*kind == kKindInput) {
    if (!message.input || NativeInputCodec::validationFailure(*message.input)) malformed();
    size += kInputPacketBytes;
    if (message.input->pointerDeltaX) {
      flags |= kFlagPointerDeltas;
      size += kPointerDeltaBytes;
    }
  } else if (message.input) {
    malformed();
  }
  if (size > kMaximumBytes) malformed();

  Bytes out;
  out.reserve(size);
  appendHeader(out, kFormMessage, epoch, delivery);
  appendU8(out, *kind);
  appendUuid(out, *message.lease);
  appendU64(out, message.sequence.value_or(0));
  appendU8(out, flags);
  if (message.entry) appendUuid(out, *message.entry);
  if (flags & kFlagReceiverTimings) {
    appendDouble(out, *message.inputReceiverQueueMS);
    appendDouble(out, *message.inputReceiverApplyMS);
  }
  if (message.keyboardLayoutID) {
    const std::string& layout = *message.keyboardLayoutID;
    appendU8(out, static_cast<std::uint8_t>(layout.size()));
    appendBytes(out, ByteSpan(reinterpret_cast<const std::uint8_t*>(layout.data()), layout.size()));
  }
  if (*kind == kKindInput) appendInputPacket(out, *message.input);
  return out;
}

BinaryInput::Envelope BinaryInput::decode(ByteSpan packet) {
  if (packet.size() < kHeaderBytes || packet.size() > kMaximumBytes || !startsWith(packet, magic)) malformed();
  ByteReader reader(packet.subspan(magic.size()));

  const std::uint8_t form = require(reader.u8());
  const Uuid epoch = require(reader.uuid());
  const std::uint64_t delivery = require(reader.u64());
  if (delivery == 0 || form > kFormMessage) malformed();
  // One envelope returned by every path, so it is built in the caller's
  // storage and the message never moves.
  Envelope envelope{epoch, delivery, std::nullopt};
  if (form == kFormAcknowledgement) {
    if (!reader.atEnd()) malformed();
    return envelope;
  }

  const std::uint8_t kind = require(reader.u8());
  if (kind >= kinds.size()) malformed();
  const Uuid lease = require(reader.uuid());
  const std::uint64_t sequence = require(reader.u64());
  const std::uint8_t flags = require(reader.u8());
  if (flags > (kind == kKindInput ? kFlagsInputKind : kFlagsAnyKind)) malformed();

  WireMessage& message = envelope.message.emplace(kinds[kind], epoch,
                                                 sequence == 0 ? std::nullopt : std::optional(sequence), std::nullopt,
                                                 lease);
  if (flags & kFlagEntry) message.entry = require(reader.uuid());
  if (flags & kFlagInputTiming) message.inputTiming = true;
  if (flags & kFlagReceiverTimings) {
    const double queue = require(reader.float64());
    const double apply = require(reader.float64());
    if (!validReceiverTime(queue) || !validReceiverTime(apply)) malformed();
    message.inputReceiverQueueMS = queue;
    message.inputReceiverApplyMS = apply;
  }
  if (flags & kFlagKeyboardLayout) {
    const ByteSpan text = require(reader.bytes(require(reader.u8())));
    // validIdentifier refuses bytes that are not well-formed UTF-8.
    if (!KeyboardLayout::validIdentifier(textOf(text))) malformed();
    message.keyboardLayoutID = std::string(textOf(text));
  }
  if (kind == kKindInput) readInputPacket(reader, (flags & kFlagPointerDeltas) != 0, message.input.emplace());
  if (!reader.atEnd()) malformed();

  const bool kindRuleHolds = kind == kKindEntryAck     ? (flags & kFlagEntry) != 0
                             : kind == kKindAppliedAck ? (flags & kFlagReceiverTimings) != 0
                                                       : sequence != 0;
  if (!kindRuleHolds) malformed();
  return envelope;
}

}  // namespace quandrel
