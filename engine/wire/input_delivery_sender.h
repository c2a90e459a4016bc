#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/wire/binary_input_error.h"
#include "engine/wire/wire_message.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// The sending half of reliable input delivery on one channel: numbers
// outgoing input messages from 1, keeps each encoded packet until the peer
// acknowledges it, and tells the transport when to retransmit and when to
// give up on datagrams for the stream.
//
// A plain value owned by one channel and called only from that channel's
// queue; no locking. Times are seconds of system uptime passed in by the
// caller. Every failing operation throws Error<BinaryInputError> and leaves
// the value as it was.
class InputDeliverySender {
public:
  struct Pending {
    Bytes data;        // the complete packet, resent unchanged
    double firstSent;  // when it was enqueued; never changes
    double lastSent;   // the latest transmission

    friend bool operator==(const Pending&, const Pending&) = default;
  };

  static constexpr std::size_t kPendingLimit = 128;
  static constexpr std::size_t kFallbackCount = 64;
  static constexpr double kFallbackAge = 0.06;
  static constexpr double kRetransmitInterval = 0.02;
  static constexpr double kStreamDeadline = 1.0;

  // The last delivery number handed out; 0 before the first.
  std::uint64_t sequence() const { return sequence_; }
  // Unacknowledged packets by delivery number.
  const std::map<std::uint64_t, Pending>& pending() const { return pending_; }

  // Numbers `message` with the next delivery number under `epoch`, keeps the
  // packet as first and last sent at `now` and returns its bytes. The
  // message's own epoch must already be `epoch`. Throws overflow when
  // kPendingLimit packets are pending, the numbers are exhausted or `now` is
  // not finite; malformed when the message cannot be encoded.
  Bytes enqueue(const WireMessage& message, const Uuid& epoch, double now);
  // The same for a message already encoded (BinaryInput::encodeMessage under
  // the channel's epoch, with any delivery number): its delivery number is
  // replaced by the next one. Throws overflow as above; malformed for bytes
  // too short to be a packet.
  Bytes enqueue(Bytes packet, double now);

  // Cumulative: forgets every pending packet numbered `delivery` or lower.
  // Throws malformed for 0 or a number above `sequence()`.
  void acknowledge(std::uint64_t delivery);

  // True with kFallbackCount or more pending, or when a pending packet was
  // first sent kFallbackAge or longer before `now`.
  bool needsFallback(double now) const;

  // When the transport next has to act; nothing while nothing is pending.
  // By datagram each packet is due for a resend kRetransmitInterval after its
  // last transmission and forces the fall-back kFallbackAge after its first
  // (at once with kFallbackCount or more pending); on the stream the channel
  // counts as stalled kStreamDeadline after a packet's first transmission.
  // By datagram, at the returned time a packet is due for `retransmit` or
  // `needsFallback` holds.
  std::optional<double> nextActionDeadline(bool viaUDP) const;

  // The packets due again, in ascending delivery order, marked as sent at
  // `now`: every pending packet when `all` is true, otherwise those last sent
  // kRetransmitInterval or longer before `now`. Nothing is removed.
  std::vector<Bytes> retransmit(double now, bool all);

private:
  // Throws overflow unless one more packet may be numbered at `now`.
  void checkRoom(double now) const;

  std::uint64_t sequence_ = 0;
  std::map<std::uint64_t, Pending> pending_;
};

}  // namespace quandrel
