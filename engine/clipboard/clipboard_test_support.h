#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clipboard_transfer_error.h"
#include "platform/pasteboard.h"
#include "runtime/bytes.h"
#include "runtime/error.h"

namespace quandrel::testing {

// The clipboard error `fn` throws, or nothing when it returns.
inline std::optional<ClipboardTransferError> clipboardErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error<ClipboardTransferError>& e) {
    return e.code();
  }
  return std::nullopt;
}

// A pasteboard representation of `type` holding `text`'s bytes.
inline platform::Pasteboard::Representation rep(std::string_view type, std::string_view text) {
  return {std::string(type), Bytes(text.begin(), text.end())};
}

}  // namespace quandrel::testing
