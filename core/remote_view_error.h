#pragma once

namespace quandrel {

// Errors of remote view frame headers, their assembly and their binary record.
enum class RemoteViewError {
  invalidFrame,     // a header outside the frame limits
  invalidSequence,  // a frame operation out of order, session or offset
  oversized,
};

}  // namespace quandrel
