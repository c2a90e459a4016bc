#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_error.h"

namespace quandrel::platform {

// The entries through which the desktop starts the program's parts: an
// opened remote application's viewer, listed in the application menus and
// matched to its windows, and the file manager's action that pastes a paired
// computer's copied files into the folder the person picks.
//
// Threads: any thread; every call is synchronous (text work, and a file
// write for `installPasteAction`) and has no callbacks.
class LauncherEntries {
public:
  // What a viewer's entry says: the application's name and icon for the
  // task bar, matched to the viewer's windows by their window class, and how
  // to start it without the program.
  struct Viewer {
    // The remote application's name and the peer's: peer text, escaped by
    // the writer, never part of `exec`.
    std::string name;
    // The program and its arguments: the program's own paths and words only.
    std::vector<std::string> exec;
    std::optional<std::filesystem::path> icon;
    std::string windowClass;
    // Listed in the desktop's application menus (else hidden from them).
    bool listed = false;
  };

  // The paste action's name and comment in one language (an identifier such
  // as "de").
  struct Translation {
    std::string language;
    std::string name;
    std::string comment;
  };

  virtual ~LauncherEntries() = default;

  // The text of `viewer`'s entry file; none when it cannot be written.
  virtual std::optional<std::string> viewerEntry(const Viewer& viewer) const = 0;
  // Offers the paste action for `executable` (an absolute path) from
  // `folder` (made where missing), in English and `translations`, replacing
  // an earlier one. A failure leaves any earlier one and says why.
  virtual std::expected<void, PlatformError> installPasteAction(const std::filesystem::path& folder,
                                                                const std::filesystem::path& executable,
                                                                const std::vector<Translation>& translations) = 0;
};

}  // namespace quandrel::platform
