#pragma once

#include <mutex>
#include <optional>

#include "platform/hot_key_preferences.h"

namespace quandrel::platform {

// HotKeyPreferences whose table a test sets; none at first (as on this
// platform).
class FakeHotKeyPreferences final : public HotKeyPreferences {
public:
  std::optional<json::Json> symbolicHotKeys() override {
    std::lock_guard lock(mutex_);
    ++reads_;
    return table_;
  }

  void setSymbolicHotKeys(std::optional<json::Json> table) {
    std::lock_guard lock(mutex_);
    table_ = std::move(table);
  }
  int readCount() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

private:
  mutable std::mutex mutex_;
  std::optional<json::Json> table_;
  int reads_ = 0;
};

}  // namespace quandrel::platform
