#pragma once

// Small values the paste tests share.

#include <string_view>

#include "engine/paste/file_transfer_text.h"
#include "runtime/bytes.h"

namespace quandrel::testing {

// The message a person sees when a paste stops because the link went away.
inline constexpr FileTransferText kInterruptedMessage = FileTransferText::pasteInterrupted;

// The bytes of `text`, as a file's or a record's contents.
inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace quandrel::testing
