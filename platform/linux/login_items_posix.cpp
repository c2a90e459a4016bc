#include "platform/linux/login_items_posix.h"

#include <system_error>

#include "platform/linux/desktop_entry.h"
#include "platform/linux/platform_logger.h"
#include "runtime/atomic_file.h"
#include "runtime/error.h"
#include "runtime/logger.h"
#include "runtime/state_directory.h"

namespace quandrel::platform {

namespace {

constexpr std::string_view kAutostartFolder = "autostart";
constexpr std::string_view kHiddenKey = "Hidden";
constexpr std::string_view kGnomeEnabledKey = "X-GNOME-Autostart-enabled";

bool isLink(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::symlink;
}

}  // namespace

LoginItemsPosix::LoginItemsPosix(std::filesystem::path autostartFolder, std::filesystem::path executable)
    : folder_(std::move(autostartFolder)),
      entry_(folder_ / kEntryFileName),
      executable_(std::move(executable)) {}

Created<LoginItems> LoginItemsPosix::make() {
  std::filesystem::path home;
  try {
    home = configurationHome();
  } catch (const Error<FileError>&) {
    return std::unexpected(PlatformError::unavailable("no home folder"));
  }
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.is_absolute()) {
    return std::unexpected(PlatformError::unavailable("the program's executable is unknown"));
  }
  return std::make_unique<LoginItemsPosix>(home / kAutostartFolder, std::move(executable));
}

std::optional<std::string> LoginItemsPosix::entryText(std::string_view name, const std::filesystem::path& executable,
                                                      bool enabled) {
  DesktopEntry entry;
  entry.setString("Type", "Application");
  entry.setString("Version", "1.0");
  if (!entry.setString("Name", name)) return std::nullopt;
  if (!entry.setExec({executable.string()})) return std::nullopt;
  entry.setBoolean("Terminal", false);
  entry.setBoolean(kGnomeEnabledKey, enabled);
  entry.setBoolean(kHiddenKey, !enabled);
  return entry.text();
}

LoginItems::Status LoginItemsPosix::status() const {
  Bytes bytes;
  try {
    bytes = readFileBounded(entry_, kMaximumEntryBytes);
  } catch (const Error<FileError>& error) {
    if (error.code() == FileError::notFound) return Status::notFound;
    platformLogger().error("The autostart entry cannot be used (error {}); it is left as it is",
                           {pub(static_cast<std::int64_t>(error.code()))});
    return Status::unavailable;
  }
  const auto entry = DesktopEntry::parse(textOf(bytes));
  if (entry.boolean(kHiddenKey) == true || entry.boolean(kGnomeEnabledKey) == false) return Status::notRegistered;
  const auto arguments = entry.execArguments();
  if (!arguments || arguments->empty() || arguments->front() != executable_.string()) return Status::notFound;
  return Status::enabled;
}

std::expected<void, PlatformError> LoginItemsPosix::enable() { return write(true); }

std::expected<void, PlatformError> LoginItemsPosix::disable() { return write(false); }

std::expected<void, PlatformError> LoginItemsPosix::write(bool enabled) {
  const auto text = entryText(kApplicationName, executable_, enabled);
  if (!text) return std::unexpected(PlatformError::failed("the executable's path cannot be written in an entry"));
  if (isLink(entry_)) {
    platformLogger().error("The autostart entry is a symbolic link; it is left as it is");
    return std::unexpected(PlatformError::failed("the autostart entry is a symbolic link"));
  }
  try {
    std::error_code error;
    if (!std::filesystem::is_directory(folder_, error)) ensurePrivateDirectory(folder_);
    writeFileAtomically(entry_, bytesOf(*text));
  } catch (const Error<FileError>& error) {
    return std::unexpected(
        PlatformError::failed("the autostart entry could not be written (error " +
                              std::to_string(static_cast<int>(error.code())) + ")"));
  }
  return {};
}

}  // namespace quandrel::platform
