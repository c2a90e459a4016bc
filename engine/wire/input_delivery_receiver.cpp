#include "engine/wire/input_delivery_receiver.h"

#include <limits>

#include "runtime/error.h"

namespace quandrel {

std::vector<WireMessage> InputDeliveryReceiver::accept(BinaryInput::Envelope envelope) {
  if (!envelope.message) fail(BinaryInputError::malformed);
  if (envelope.delivery <= last_) return {};
  if (envelope.delivery - last_ > kReceiveWindow) fail(BinaryInputError::overflow);
  waiting_.try_emplace(envelope.delivery, std::move(*envelope.message));

  std::vector<WireMessage> released;
  while (last_ != std::numeric_limits<std::uint64_t>::max()) {
    auto next = waiting_.find(last_ + 1);
    if (next == waiting_.end()) break;
    released.push_back(std::move(next->second));
    waiting_.erase(next);
    ++last_;
  }
  return released;
}

}  // namespace quandrel
