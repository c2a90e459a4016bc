#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/login_items.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// The login item as an XDG autostart entry: the file
// "com.brightwerks.Quandrel.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart). Desktop sessions start what it names at
// sign-in.
//
// Status: no file is notFound; a file that says Hidden=true (or
// X-GNOME-Autostart-enabled=false) is notRegistered, the user's choice off;
// a file whose Exec starts this program's executable is enabled; any other
// file (one left by an earlier installation elsewhere, one without Exec) is
// notFound, so it is written anew. An entry that is a symbolic link, not a
// regular file, or larger than 64 KiB is unavailable and never followed,
// read or replaced.
//
// Writing replaces the entry atomically (a 0600 file renamed into place).
// A missing autostart folder is created with mode 0700 (and each missing
// parent likewise); folders that exist keep their modes.
class LoginItemsPosix final : public LoginItems {
public:
  static constexpr std::string_view kEntryFileName = "com.brightwerks.Quandrel.desktop";
  static constexpr std::string_view kApplicationName = "Quandrel";
  static constexpr std::size_t kMaximumEntryBytes = 65536;

  // `autostartFolder`: where the entry lives; `executable`: the absolute path
  // of the program the entry starts.
  LoginItemsPosix(std::filesystem::path autostartFolder, std::filesystem::path executable);

  // For this process: configurationHome()/autostart and the executable of
  // /proc/self/exe. Fails when no home folder or executable is known.
  static Created<LoginItems> make();

  Status status() const override;
  std::expected<void, PlatformError> enable() override;
  std::expected<void, PlatformError> disable() override;

  // The entry's text for `executable`, switched on or (hidden) off; nothing
  // when the name or path cannot be written in a desktop entry (not UTF-8,
  // or holding a control character other than tab, line feed, carriage return).
  static std::optional<std::string> entryText(std::string_view name, const std::filesystem::path& executable,
                                              bool enabled);

  const std::filesystem::path& entry() const { return entry_; }

private:
  std::expected<void, PlatformError> write(bool enabled);

  std::filesystem::path folder_;
  std::filesystem::path entry_;
  std::filesystem::path executable_;
};

}  // namespace quandrel::platform
