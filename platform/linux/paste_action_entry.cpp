#include "platform/linux/paste_action_entry.h"

#include <algorithm>
#include <system_error>

#include "platform/linux/desktop_entry.h"
#include "runtime/atomic_file.h"
#include "runtime/error.h"

namespace quandrel::platform {

namespace {

// A language identifier a localised key can carry: "de", "pt_BR".
bool isLanguage(std::string_view language) {
  return !language.empty() && std::all_of(language.begin(), language.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  });
}

}  // namespace

std::optional<std::string> PasteActionEntry::text(const std::filesystem::path& executable,
                                                  const std::vector<Translation>& translations) {
  if (!executable.is_absolute()) return std::nullopt;
  DesktopEntry entry;
  entry.setString("Type", "Application");
  entry.setString("Version", "1.0");
  entry.setString("Name", kName);
  entry.setString("Comment", kComment);
  // A translation the format cannot carry is left out; the English stays.
  for (const auto& translation : translations) {
    if (!isLanguage(translation.language)) continue;
    entry.setString("Name[" + translation.language + "]", translation.name);
    entry.setString("Comment[" + translation.language + "]", translation.comment);
  }
  if (!entry.setExec({executable.string(), std::string(kPasteIntoArgument)}, "%f")) return std::nullopt;
  entry.setString("Icon", "com.brightwerks.Quandrel");
  entry.setString("MimeType", "inode/directory;");
  entry.setBoolean("NoDisplay", true);
  entry.setBoolean("Terminal", false);
  return entry.text();
}

std::expected<void, PlatformError> PasteActionEntry::install(const std::filesystem::path& folder,
                                                             const std::filesystem::path& executable,
                                                             const std::vector<Translation>& translations) {
  const auto content = text(executable, translations);
  if (!content) return std::unexpected(PlatformError::failed("the executable's path cannot be written in an entry"));
  const auto file = folder / kFileName;
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) {
    return std::unexpected(PlatformError::failed("the paste action's entry is a symbolic link"));
  }
  try {
    if (!std::filesystem::is_directory(folder, error)) ensurePrivateDirectory(folder);
    writeFileAtomically(file, bytesOf(*content));
  } catch (const Error<FileError>& failure) {
    return std::unexpected(PlatformError::failed("the paste action's entry could not be written (error " +
                                                 std::to_string(static_cast<int>(failure.code())) + ")"));
  }
  return {};
}

}  // namespace quandrel::platform
