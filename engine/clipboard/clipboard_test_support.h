#pragma once

#include <functional>
#include <optional>

#include "core/clipboard_transfer_error.h"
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

}  // namespace quandrel::testing
