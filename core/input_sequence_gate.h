#pragma once

#include <cstdint>

#include "runtime/uuid.h"

namespace quandrel {

// Admits the numbers of one lease strictly in order: exactly the number after
// the last admitted one, under the same lease id. Duplicates, gaps and
// reordering are refused, and after the largest 64-bit number nothing more.
class InputSequenceGate {
public:
  // `lastSequence` 0 makes 1 the first number admitted.
  explicit InputSequenceGate(Uuid epoch, std::uint64_t lastSequence = 0) : epoch_(epoch), lastSequence_(lastSequence) {}

  const Uuid& epoch() const { return epoch_; }
  std::uint64_t lastSequence() const { return lastSequence_; }

  // True, and the number becomes the last admitted, when `epoch` is this
  // gate's and `sequence` is `lastSequence() + 1`; otherwise false and unchanged.
  bool accept(const Uuid& epoch, std::uint64_t sequence);

  friend bool operator==(const InputSequenceGate&, const InputSequenceGate&) = default;

private:
  Uuid epoch_;
  std::uint64_t lastSequence_;
};

}  // namespace quandrel
