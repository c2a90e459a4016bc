#pragma once

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/clipboard_transfer_error.h"
#include "engine/clipboard/pasteboard_access.h"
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

// Another thread holding `access`'s pasteboard lock, from construction
// until `release` (or destruction).
class PasteboardLockHolder {
public:
  explicit PasteboardLockHolder(PasteboardAccess& access)
      : thread_([this, &access] {
          auto held = access.lock();
          locked_.set_value();
          released_.get_future().wait();
        }) {
    locked_.get_future().wait();
  }
  ~PasteboardLockHolder() { release(); }
  PasteboardLockHolder(const PasteboardLockHolder&) = delete;
  PasteboardLockHolder& operator=(const PasteboardLockHolder&) = delete;

  void release() {
    if (!thread_.joinable()) return;
    released_.set_value();
    thread_.join();
  }

private:
  std::promise<void> locked_;
  std::promise<void> released_;
  std::thread thread_;
};

}  // namespace quandrel::testing
