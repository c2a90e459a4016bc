#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/wire/binary_input.h"
#include "engine/wire/binary_input_error.h"
#include "engine/wire/wire_message.h"

namespace quandrel {

// The receiving half of reliable input delivery on one channel: accepts
// numbered messages in any order and releases them strictly in number order,
// each exactly once. The epoch is not looked at; the transport matches it
// before calling in.
//
// A plain value owned by one channel and called only from that channel's
// queue; no locking. At most kReceiveWindow messages wait at any time.
class InputDeliveryReceiver {
public:
  static constexpr std::uint64_t kReceiveWindow = 128;

  // The highest delivery number released in order; 0 before the first.
  std::uint64_t last() const { return last_; }
  // Messages that arrived ahead of a gap, by delivery number.
  const std::map<std::uint64_t, WireMessage>& waiting() const { return waiting_; }

  // The messages this envelope makes deliverable, in number order: empty for
  // a number already released (the transport acknowledges `last()` again) or
  // while a gap remains. A second copy of a waiting number is dropped, the
  // first kept. Throws Error<BinaryInputError>: malformed for an envelope
  // without a message, overflow for a number more than kReceiveWindow above
  // `last()`; nothing changes then.
  std::vector<WireMessage> accept(BinaryInput::Envelope envelope);

private:
  std::uint64_t last_ = 0;
  std::map<std::uint64_t, WireMessage> waiting_;
};

}  // namespace quandrel
