#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/wire/binary_input_error.h"
#include "engine/wire/wire_command.h"
#include "engine/wire/wire_message.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// The compact binary form ("QDI1") of the six messages that travel on the
// input lane. A packet carries either one WireMessage with its delivery
// number or only the acknowledgement of a delivery number, and is 29 to 384
// bytes long, so it fits one datagram; the same bytes travel inside stream
// framing when input goes by the control stream.
//
// Carried WireMessage fields: kind, epoch, sequence, lease, entry,
// inputTiming, inputReceiverQueueMS, inputReceiverApplyMS, keyboardLayoutID
// and input. Every other field is neither written nor read; a decoded
// message has version 1, a sequence of 0 reads back absent and an
// inputTiming of false reads back absent.
//
// Stateless; callable from any thread. Both operations throw
// Error<BinaryInputError>{malformed} and nothing else, and log nothing.
struct BinaryInput {
  static constexpr std::array<std::uint8_t, 4> magic{'Q', 'D', 'I', '1'};

  // The kinds a packet can carry; the position is the kind byte.
  static constexpr std::array<WireCommand, 6> kinds{
      WireCommand::controlInput,          WireCommand::controlHeartbeat,       WireCommand::controlHeartbeatACK,
      WireCommand::controlEntryACK,       WireCommand::controlInputAppliedACK, WireCommand::controlDeactivate};

  static constexpr std::size_t kHeaderBytes = 29;        // magic, form, epoch, delivery
  static constexpr std::size_t kMessageHeaderBytes = 55;  // + kind, lease, sequence, field flags
  static constexpr std::size_t kMaximumBytes = 384;
  static constexpr double kMaximumReceiverMilliseconds = 2000;

  // One packet's content.
  struct Envelope {
    Uuid epoch;  // epoch of the numbering side; an acknowledgement echoes the acknowledged epoch
    std::uint64_t delivery = 0;  // delivery number, never 0 on the wire
    // Absent: the packet acknowledges every delivery up to `delivery`.
    std::optional<WireMessage> message;

    friend bool operator==(const Envelope&, const Envelope&) = default;
  };

  // The packet bytes. Throws malformed for a delivery of 0, and for a message
  // whose kind is not one of `kinds`, that lacks a lease, whose epoch is
  // absent or differs from the envelope's, whose receiver timings are not
  // both present, finite and within 0...2000, whose keyboard layout
  // identifier is not valid, or whose input packet is missing from a
  // "controlInput", fails validation, or is present on any other kind.
  // The per-kind rules that only decoding applies (non-zero sequence, entry,
  // timings) are not checked here.
  static Bytes encode(const Envelope& envelope);
  // The packet of `message` numbered `delivery` under `epoch`: the same
  // bytes as `encode` of that envelope, without copying the message into
  // one. Throws as `encode` does.
  static Bytes encodeMessage(const Uuid& epoch, std::uint64_t delivery, const WireMessage& message);
  // Writes `delivery` over the delivery number of an encoded `packet` (of
  // either form); the rest of its bytes stay. Throws malformed for a
  // delivery of 0 or bytes too short to be a packet.
  static void renumber(Bytes& packet, std::uint64_t delivery);

  // The envelope in `packet` (offsets count from its first byte). Throws
  // malformed unless the bytes are exactly one packet that satisfies every
  // rule of the format, including the kind's own rules.
  static Envelope decode(ByteSpan packet);
};

}  // namespace quandrel
