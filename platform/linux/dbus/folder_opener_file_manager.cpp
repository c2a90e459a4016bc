#include "platform/linux/dbus/folder_opener_file_manager.h"

namespace quandrel::platform {

std::string FolderOpenerFileManager::fileUri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : path.string()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
  return uri;
}

void FolderOpenerFileManager::open(const std::filesystem::path& folder, Completion done) {
  show(kShowFolders, folder, std::move(done));
}

void FolderOpenerFileManager::reveal(const std::filesystem::path& item, Completion done) {
  show(kShowItems, item, std::move(done));
}

void FolderOpenerFileManager::show(const char* member, const std::filesystem::path& path, Completion done) {
  DbusMethodCall call{.destination = kService,
                      .path = kPath,
                      .interface = kInterface,
                      .member = member,
                      .arguments = {DbusValue::array("s", {DbusValue::string(fileUri(path))}), DbusValue::string("")},
                      .timeout = patience_};
  bus_->call(std::move(call), [done = std::move(done)](const DbusReply& reply) {
    if (reply) return done(FolderShown::inFileManager);
    done(std::unexpected(PlatformError::failed("the file manager did not show it (" + reply.error().name + ": " +
                                               reply.error().message + ")")));
  });
}

}  // namespace quandrel::platform
