#pragma once

#include "app/features/viewer_desktop_entry.h"

namespace quandrel {

// The viewers of opened remote applications as this program starts them:
// `quandrel-viewer` beside the running executable, desktop entries in the
// freedesktop format, and the words a viewer shows while its application
// has no window (in the interface language at the moment they are sent).
SharedAppViewers sharedAppViewers();

}  // namespace quandrel
