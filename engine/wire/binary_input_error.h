#pragma once

namespace quandrel {

// Errors of the binary input packet codec and of reliable input delivery.
enum class BinaryInputError {
  malformed,  // bytes or a message that do not form a valid packet; a bad acknowledgement
  overflow,   // a delivery limit: too many pending, numbers exhausted, too far ahead
};

}  // namespace quandrel
