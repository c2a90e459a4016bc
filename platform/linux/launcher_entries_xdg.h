#pragma once

#include "platform/launcher_entries.h"

namespace quandrel::platform {

// LauncherEntries as freedesktop desktop entries: a viewer's entry is an
// application entry (DesktopEntry) whose StartupWMClass matches the viewer's
// windows, and the paste action is the entry offered for folders
// (PasteActionEntry). Stateless; any thread.
class LauncherEntriesXdg final : public LauncherEntries {
public:
  std::optional<std::string> viewerEntry(const Viewer& viewer) const override;
  std::expected<void, PlatformError> installPasteAction(const std::filesystem::path& folder,
                                                        const std::filesystem::path& executable,
                                                        const std::vector<Translation>& translations) override;
};

}  // namespace quandrel::platform
