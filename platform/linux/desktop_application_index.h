#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/xcb/running_applications_xcb.h"

namespace quandrel::platform {

// The desktop's application entries ("<data folder>/applications/*.desktop"
// of the user's data folder and $XDG_DATA_DIRS, the user's first), read to
// name running applications and find their icons. An entry matches an
// application when its StartupWMClass equals the windows' WM_CLASS class,
// else when its file name (without ".desktop") equals the application's
// identity, exactly or ignoring ASCII case; an earlier folder wins. Icons:
// an absolute Icon path to a PNG file, else "<name>.png" in the hicolor
// theme's apps folders (64, 48, 128, 96, 256 and 32 pixels, in that order)
// or in "pixmaps" of the same data folders.
//
// Entries are read again when a folder's modification time changes; files
// over 64 KiB are skipped. Threads: `find` from any thread (one lock).
class DesktopApplicationIndex {
public:
  // `dataFolders`: the data folders in precedence order.
  explicit DesktopApplicationIndex(std::vector<std::filesystem::path> dataFolders);
  // The user's data folder and those of $XDG_DATA_DIRS (default
  // /usr/local/share:/usr/share); relative entries are skipped.
  static std::vector<std::filesystem::path> standardDataFolders();

  std::optional<DesktopApplication> find(std::string_view identifier, std::string_view windowClass);
  // `find` as a lookup for RunningApplicationsXcb; the index must outlive it
  // (the lookup shares it).
  static DesktopApplicationLookup lookup(std::shared_ptr<DesktopApplicationIndex> index);

private:
  struct Entry {
    std::string fileName;  // without ".desktop"
    std::string name;
    std::string windowClass;
    std::string icon;
  };

  void refreshLocked();
  std::optional<std::string> iconFile(const std::string& icon) const;

  const std::vector<std::filesystem::path> dataFolders_;
  std::mutex mutex_;
  std::vector<std::filesystem::file_time_type> seen_;
  std::vector<Entry> entries_;
};

}  // namespace quandrel::platform
