#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/folder_opener.h"
#include "platform/linux/dbus/dbus_connection.h"

namespace quandrel::platform {

// Shows folders through the desktop's file manager on the session bus: the
// freedesktop interface org.freedesktop.FileManager1, "ShowFolders" for a
// folder and "ShowItems" for an item selected in its folder, each with the
// path as one file URI and no start-up id. The well-known name is called,
// so a file manager that is installed but not running is started by the
// bus. Shown once the file manager answered; a bus without a file manager,
// an error answer or none within `patience` fail (on the bus thread).
// The path is not checked here (FolderOpenerChain does).
class FolderOpenerFileManager final : public FolderOpener {
public:
  static constexpr const char* kService = "org.freedesktop.FileManager1";
  static constexpr const char* kPath = "/org/freedesktop/FileManager1";
  static constexpr const char* kInterface = "org.freedesktop.FileManager1";
  static constexpr const char* kShowFolders = "ShowFolders";
  static constexpr const char* kShowItems = "ShowItems";
  static constexpr std::chrono::milliseconds kPatience{8000};

  explicit FolderOpenerFileManager(std::shared_ptr<DbusConnection> sessionBus,
                                   std::chrono::milliseconds patience = kPatience)
      : bus_(std::move(sessionBus)), patience_(patience) {}

  void open(const std::filesystem::path& folder, Completion done) override;
  void reveal(const std::filesystem::path& item, Completion done) override;

  // `path` (absolute) as a file URI: every byte but the unreserved ones and
  // "/" percent-encoded. Pure.
  static std::string fileUri(const std::filesystem::path& path);

private:
  void show(const char* member, const std::filesystem::path& path, Completion done);

  std::shared_ptr<DbusConnection> bus_;
  std::chrono::milliseconds patience_;
};

}  // namespace quandrel::platform
