#include "platform/linux/launcher_entries_xdg.h"

#include "platform/linux/desktop_entry.h"
#include "platform/linux/paste_action_entry.h"

namespace quandrel::platform {

namespace {

// The name an entry shows when the application's own cannot be written.
constexpr std::string_view kUnnamedViewer = "Quandrel App";

}  // namespace

std::optional<std::string> LauncherEntriesXdg::viewerEntry(const Viewer& viewer) const {
  DesktopEntry entry;
  entry.setString("Type", "Application");
  entry.setString("Version", "1.0");
  if (!entry.setString("Name", viewer.name)) entry.setString("Name", kUnnamedViewer);
  if (!entry.setExec(viewer.exec)) return std::nullopt;
  if (viewer.icon && !entry.setString("Icon", viewer.icon->string())) return std::nullopt;
  entry.setString("StartupWMClass", viewer.windowClass);
  entry.setBoolean("NoDisplay", !viewer.listed);
  entry.setBoolean("Terminal", false);
  return entry.text();
}

std::expected<void, PlatformError> LauncherEntriesXdg::installPasteAction(
    const std::filesystem::path& folder, const std::filesystem::path& executable,
    const std::vector<Translation>& translations) {
  return PasteActionEntry::install(folder, executable, translations);
}

}  // namespace quandrel::platform
