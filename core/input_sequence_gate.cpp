#include "core/input_sequence_gate.h"

#include <limits>

namespace quandrel {

bool InputSequenceGate::accept(const Uuid& epoch, std::uint64_t sequence) {
  if (epoch != epoch_) return false;
  if (lastSequence_ == std::numeric_limits<std::uint64_t>::max()) return false;
  if (sequence != lastSequence_ + 1) return false;
  lastSequence_ = sequence;
  return true;
}

}  // namespace quandrel
