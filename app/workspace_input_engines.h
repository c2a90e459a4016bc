#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "engine/input/keyboard_experiment.h"
#include "engine/input/keyboard_layout_monitor.h"
#include "engine/input/keyboard_layouts.h"
#include "engine/input/native_input_receiver.h"
#include "engine/pointer/desktop_departure_presentation.h"
#include "platform/cursor_control.h"
#include "platform/event_poster.h"
#include "platform/hot_key_preferences.h"
#include "platform/input_sources.h"
#include "platform/keyboard_capture.h"
#include "platform/permission_probe.h"

namespace quandrel {

// The input engines of the workspace model with the platform services they
// were given. Each is absent when a service it needs is missing on this
// desktop; the model then behaves as the workspace does without that
// capability. Main queue only. Engines go before the services they use.
struct WorkspaceInputEngines {
  std::unique_ptr<platform::EventPoster> poster;
  std::unique_ptr<platform::CursorControl> cursor;
  std::unique_ptr<platform::PermissionProbe> permissions;
  std::unique_ptr<platform::InputSources> inputSources;
  std::unique_ptr<platform::KeyboardCapture> keyboardCapture;
  std::unique_ptr<platform::HotKeyPreferences> hotKeys;

  std::shared_ptr<KeyboardLayouts> layouts;
  std::shared_ptr<KeyboardLayoutMonitor> layoutMonitor;
  std::shared_ptr<NativeInputReceiver> receiver;
  std::shared_ptr<KeyboardExperiment> keyboard;
  // Hides the cursor and clears the focus here after a controlling peer's
  // pointer left (absent when the platform cannot hide the cursor).
  std::shared_ptr<DesktopDeparturePresentation> departure;

  ~WorkspaceInputEngines() {
    keyboard.reset();
    departure.reset();
    receiver.reset();
    layoutMonitor.reset();
    layouts.reset();
  }
};

}  // namespace quandrel
