#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/launcher_entries.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// What the desktop entry of one generated viewer says: the application's
// name and icon for the task bar, matched to the viewer's windows by their
// window class ("quandrel.remoteapp." and the entry's digest), and how to
// start it without the program (the viewer then hands the link to the
// running program).
using ViewerDesktopEntry = platform::LauncherEntries::Viewer;

// The text of the desktop entry file; none when it cannot be written.
using ViewerDesktopEntryWriter = std::function<std::optional<std::string>(const ViewerDesktopEntry& entry)>;
// A remote application's icon (a PNG) with this program's mark in a corner,
// so the task bar tells the viewer from the local application of that name;
// none when it cannot be made.
using ViewerIconBadge = std::function<std::optional<Bytes>(const Bytes& png)>;

}  // namespace quandrel

namespace quandrel {

// How the program shows an opened remote application: the viewer program it
// starts, the desktop entries of the viewers' folders, and the words a
// viewer shows while its application has no window.
struct SharedAppViewers {
  // Absolute path of `quandrel-viewer`; empty: no application can be opened.
  std::filesystem::path program;
  ViewerDesktopEntryWriter desktopEntry;
  std::function<std::string()> noWindowText;
  ViewerIconBadge badge;
  // This program's icon (a PNG), shown until the remote application's
  // arrives; none: the viewer's default.
  std::function<std::optional<Bytes>()> programIcon;
  // The user's folder of desktop entries ($XDG_DATA_HOME/applications):
  // each remembered application is listed in the menus from there, and
  // leaves them when it is forgotten. Empty: none is listed.
  std::filesystem::path menuFolder;
};

}  // namespace quandrel
