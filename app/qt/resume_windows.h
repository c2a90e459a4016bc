#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "engine/permissions/permission_setup_resume.h"

namespace quandrel {

// Where the program's windows are, in the terms of the record a relaunch
// that applies a grant hands to the next instance, and how that instance
// puts them back. GUI thread only.

// The available area of every attached screen (panels left out), in the
// desktop's order and its global coordinates.
std::vector<ResumeRect> screenFrames();

// The window's frame as the record keeps it: its geometry without the
// window manager's decorations, in global coordinates.
ResumeRect windowFrame(const QWidget& window);

// Places `window` at `frame` (what PermissionSetupResume::visibleFrame or
// visibleSetupFrame made of the record for the current screens); with none,
// centres it on the screen it would appear on.
void placeWindow(QWidget& window, const std::optional<ResumeRect>& frame);

}  // namespace quandrel
