#pragma once

// Small values the paste tests share.

#include <string_view>

#include "runtime/bytes.h"

namespace quandrel::testing {

// The message a person sees when a paste stops because the link went away.
inline constexpr std::string_view kInterruptedMessage =
    "Copy interrupted. Check the connection. Completed files were kept.";

// The bytes of `text`, as a file's or a record's contents.
inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace quandrel::testing
