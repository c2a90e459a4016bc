#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launcher_entries.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// The desktop action "Paste from Quandrel": a desktop entry offered for
// folders (MimeType inode/directory) and hidden from application menus, so
// file managers list it among the programs that open a folder. It runs the
// program with "--paste-into" and the folder the person picked ("%f"); the
// program hands that folder to its running instance.
//
// The program writes it for the user into the applications folder of the
// user's data home; installations write the same entry system-wide.
struct PasteActionEntry {
  static constexpr std::string_view kFileName = "com.brightwerks.Quandrel.PasteFromQuandrel.desktop";
  static constexpr std::string_view kName = "Paste from Quandrel";
  static constexpr std::string_view kComment = "Paste the files copied on a paired computer into this folder";
  static constexpr std::string_view kPasteIntoArgument = "--paste-into";

  // The entry's name and comment in one language, written as its localised
  // keys ("Name[de]"), so the file manager offers the action in the person's
  // language.
  using Translation = LauncherEntries::Translation;

  // The entry's text for `executable` (an absolute path), with the
  // translations whose language identifier is letters and "_" only (others
  // are left out); nothing when the path cannot be written in an entry.
  static std::optional<std::string> text(const std::filesystem::path& executable,
                                         const std::vector<Translation>& translations = {});

  // Writes the entry into `folder` (created 0700 with missing parents),
  // replacing an earlier one atomically. An entry that is a symbolic link is
  // left as it is and the write fails.
  static std::expected<void, PlatformError> install(const std::filesystem::path& folder,
                                                    const std::filesystem::path& executable,
                                                    const std::vector<Translation>& translations = {});
};

}  // namespace quandrel::platform
