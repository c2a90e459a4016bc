#include "app/qt/shared_app_viewers.h"

#include <system_error>

#include "app/qt/texts/apps_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "platform/linux/desktop_entry.h"

namespace quandrel {

namespace {

constexpr const char* kViewerProgram = "quandrel-viewer";

std::optional<std::string> desktopEntryText(const ViewerDesktopEntry& viewer) {
  platform::DesktopEntry entry;
  entry.setString("Type", "Application");
  entry.setString("Version", "1.0");
  if (!entry.setString("Name", viewer.name)) entry.setString("Name", "Quandrel App");
  if (!entry.setExec(viewer.exec)) return std::nullopt;
  if (viewer.icon && !entry.setString("Icon", viewer.icon->string())) return std::nullopt;
  entry.setString("StartupWMClass", viewer.windowClass);
  entry.setBoolean("NoDisplay", true);
  entry.setBoolean("Terminal", false);
  return entry.text();
}

}  // namespace

SharedAppViewers sharedAppViewers() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  SharedAppViewers viewers;
  if (!error) viewers.program = executable.parent_path() / kViewerProgram;
  viewers.desktopEntry = desktopEntryText;
  viewers.noWindowText = [] { return text(UserText<AppsStatus>(AppsStatus::openWindowThere)).toStdString(); };
  return viewers;
}

}  // namespace quandrel
