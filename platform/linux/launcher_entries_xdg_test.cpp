#include "platform/linux/launcher_entries_xdg.h"

#include <gtest/gtest.h>

#include "platform/linux/desktop_entry.h"

namespace quandrel::platform {
namespace {

LauncherEntries::Viewer editorViewer() {
  return {.name = "Editor on Studio",
          .exec = {"/usr/bin/quandrel-viewer", "quandrel-remoteapp://open?id=1"},
          .icon = "/home/me/.local/share/Quandrel/RemoteApps/1/icon.png",
          .windowClass = "quandrel.remoteapp.0123abcd",
          .listed = true};
}

// A viewer's entry starts the viewer, shows the remote application's name
// and icon and is matched to the viewer's windows by their class.
TEST(LauncherEntriesXdg, AViewersEntryStartsTheViewerAndMatchesItsWindows) {
  const auto text = LauncherEntriesXdg().viewerEntry(editorViewer());
  ASSERT_TRUE(text);
  const auto entry = DesktopEntry::parse(*text);
  EXPECT_EQ(entry.string("Type"), "Application");
  EXPECT_EQ(entry.string("Name"), "Editor on Studio");
  EXPECT_EQ(entry.execArguments(), editorViewer().exec);
  EXPECT_EQ(entry.string("Icon"), "/home/me/.local/share/Quandrel/RemoteApps/1/icon.png");
  EXPECT_EQ(entry.string("StartupWMClass"), "quandrel.remoteapp.0123abcd");
  EXPECT_EQ(entry.boolean("NoDisplay"), false);
  EXPECT_EQ(entry.boolean("Terminal"), false);
}

// Peer text never adds a key or a line; what cannot be written at all
// either takes the plain name or writes no entry.
TEST(LauncherEntriesXdg, PeerTextStaysInItsValueAndWhatCannotBeWrittenIsRefused) {
  struct Case {
    const char* what;
    void (*change)(LauncherEntries::Viewer&);
    std::optional<std::string> name;  // none: no entry
  };
  const Case cases[] = {
      {"a line break in the name", [](auto& v) { v.name = "Editor\nExec=rm -rf ~"; }, "Editor\nExec=rm -rf ~"},
      {"a name that is not UTF-8", [](auto& v) { v.name = "Edit\xFF"; }, "Quandrel App"},
      {"an argument that is not UTF-8", [](auto& v) { v.exec.push_back("\xFF"); }, std::nullopt},
      {"an icon path that is not UTF-8", [](auto& v) { v.icon = "/tmp/\xFF.png"; }, std::nullopt},
  };
  for (const auto& c : cases) {
    auto viewer = editorViewer();
    c.change(viewer);
    const auto text = LauncherEntriesXdg().viewerEntry(viewer);
    if (!c.name) {
      EXPECT_FALSE(text) << c.what;
      continue;
    }
    ASSERT_TRUE(text) << c.what;
    const auto entry = DesktopEntry::parse(*text);
    EXPECT_EQ(entry.string("Name"), *c.name) << c.what;
    EXPECT_EQ(entry.execArguments(), viewer.exec) << c.what;
  }
}

TEST(LauncherEntriesXdg, AnUnlistedViewerIsHiddenFromTheMenus) {
  auto viewer = editorViewer();
  viewer.listed = false;
  viewer.icon.reset();
  const auto entry = DesktopEntry::parse(*LauncherEntriesXdg().viewerEntry(viewer));
  EXPECT_EQ(entry.boolean("NoDisplay"), true);
  EXPECT_FALSE(entry.string("Icon"));
}

}  // namespace
}  // namespace quandrel::platform
