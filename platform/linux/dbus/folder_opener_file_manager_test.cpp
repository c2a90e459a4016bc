#include "platform/linux/dbus/folder_opener_file_manager.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

TEST(FolderOpenerFileManagerTest, APathBecomesAFileUriWithEverythingElsePercentEncoded) {
  const struct {
    const char* path;
    const char* uri;
  } cases[] = {
      {"/home/ann/.local/share/com.brightwerks.Quandrel/Diagnostics",
       "file:///home/ann/.local/share/com.brightwerks.Quandrel/Diagnostics"},
      {"/tmp/a b;c$(id)%", "file:///tmp/a%20b%3Bc%24%28id%29%25"},
      {"/tmp/caf\xC3\xA9/#?", "file:///tmp/caf%C3%A9/%23%3F"},
      {"/tmp/\xFF\x01", "file:///tmp/%FF%01"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOpenerFileManager::fileUri(c.path), c.uri) << c.path;
}

}  // namespace
}  // namespace quandrel::platform
