#pragma once

#include <optional>

#include "runtime/json.h"

namespace quandrel::platform {

// The system's preferences for its global "symbolic" hot keys, of which the
// input-source switching chords are two (numbers "60" and "61").
//
// Threads: `symbolicHotKeys` may be called from any thread and returns at
// once. No callbacks: callers read again when they want a fresh value.
class HotKeyPreferences {
public:
  virtual ~HotKeyPreferences() = default;

  // The current user's table of symbolic hot keys, as the system keeps it: a
  // JSON object keyed by hot-key number, each entry an object such as
  // {"enabled": 1, "value": {"type": "standard", "parameters": [32, 49, 262144]}}
  // (character, virtual key code, ModifierFlag bits). Absent when the system
  // keeps no such table; then every hot key has its default. This platform
  // keeps none: its backend always answers absent.
  virtual std::optional<json::Json> symbolicHotKeys() = 0;
};

}  // namespace quandrel::platform
