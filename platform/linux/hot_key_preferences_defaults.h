#pragma once

#include <optional>

#include "platform/hot_key_preferences.h"

namespace quandrel::platform {

// HotKeyPreferences of a desktop that keeps no symbolic hot-key table (X11
// has none): every hot key has its default. Any thread, no state.
class HotKeyPreferencesDefaults final : public HotKeyPreferences {
public:
  std::optional<json::Json> symbolicHotKeys() override { return std::nullopt; }
};

}  // namespace quandrel::platform
