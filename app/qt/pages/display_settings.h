#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// This desktop's display settings: the first of the known settings programs
// (GNOME, KDE Plasma, Xfce, LXQt, MATE, Cinnamon, then ARandR) found on the
// PATH, with the arguments that open its display page. None when the
// desktop has none of them. GUI thread only.
std::optional<std::vector<std::string>> displaySettingsCommand();
// Starts that program, detached; false when there is none or it did not start.
bool openDisplaySettings();

}  // namespace quandrel
