#pragma once

#include <filesystem>
#include <memory>

#include "app/viewer_desktop_entry.h"

namespace quandrel {

// The viewers of opened remote applications as this program starts them:
// `quandrel-viewer` beside the running executable, desktop entries in the
// freedesktop format (listed in the menus from `menuFolder`, the user's
// $XDG_DATA_HOME/applications), icons badged with this program's icon, and
// the words a viewer shows while its application has no window (in the
// interface language at the moment they are sent). The entries are written
// by `entries`; without it no entry is written.
SharedAppViewers sharedAppViewers(const std::filesystem::path& menuFolder,
                                  std::shared_ptr<const platform::LauncherEntries> entries);

}  // namespace quandrel
