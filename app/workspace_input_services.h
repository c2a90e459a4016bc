#pragma once

#include <memory>

#include "engine/input/keyboard_layouts.h"
#include "platform/cursor_control.h"
#include "platform/event_poster.h"
#include "platform/hot_key_preferences.h"
#include "platform/input_sources.h"
#include "platform/keyboard_capture.h"
#include "platform/permission_probe.h"

namespace quandrel {

// The desktop's input services that the input, pointer and screen features
// share, made once by the composition root. Each is none when this desktop
// lacks it; the features then behave as the workspace does without that
// capability. Every feature that uses them holds them, so they outlive the
// engines made on them. Main queue only.
struct WorkspaceInputServices {
  std::unique_ptr<platform::EventPoster> poster;
  std::unique_ptr<platform::CursorControl> cursor;
  std::unique_ptr<platform::PermissionProbe> permissions;
  std::unique_ptr<platform::InputSources> inputSources;
  std::unique_ptr<platform::KeyboardCapture> keyboardCapture;
  std::unique_ptr<platform::HotKeyPreferences> hotKeys;
  // This desktop's keyboard layouts (none without input sources).
  std::shared_ptr<KeyboardLayouts> layouts;
};

}  // namespace quandrel
