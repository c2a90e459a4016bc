#include "platform/linux/desktop_application_index.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <thread>

namespace quandrel::platform {
namespace {

class DesktopApplicationIndexTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quandrel-entries-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* folder : {"user/applications", "system/applications", "system/icons/hicolor/48x48/apps",
                               "system/icons/hicolor/64x64/apps", "system/pixmaps"}) {
      std::filesystem::create_directories(root_ / folder);
    }
    index_.emplace(std::vector<std::filesystem::path>{root_ / "user", root_ / "system"});
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(root_ / file) << text; }
  static std::string entry(const std::string& name, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=Lokal\n" + more;
  }

  std::filesystem::path root_;
  std::optional<DesktopApplicationIndex> index_;
};

TEST_F(DesktopApplicationIndexTest, EntriesMatchByWindowClassThenByFileName) {
  write("system/applications/org.example.Editor.desktop", entry("Editor", "StartupWMClass=EditorWindow\n"));
  write("system/applications/xterm.desktop", entry("Terminal"));
  write("system/applications/other.desktop", entry("Other", "StartupWMClass=XTerm\n"));
  EXPECT_EQ(index_->find("anything", "EditorWindow")->name, "Editor");
  EXPECT_EQ(index_->find("org.example.Editor", "Unknown")->name, "Editor");
  EXPECT_EQ(index_->find("XTerm", "XTerm")->name, "Other") << "the window class first";
  EXPECT_EQ(index_->find("XTERM", "")->name, "Terminal") << "the file name, ignoring case";
  EXPECT_FALSE(index_->find("org.example.Missing", "Missing"));
}

TEST_F(DesktopApplicationIndexTest, TheUsersEntriesComeFirstAndChangesAreSeen) {
  write("system/applications/editor.desktop", entry("System Editor"));
  EXPECT_EQ(index_->find("editor", "")->name, "System Editor");
  // Folder times have a coarse grain on some file systems.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write("user/applications/editor.desktop", entry("My Editor"));
  std::filesystem::last_write_time(root_ / "user/applications",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(index_->find("editor", "")->name, "My Editor");
}

TEST_F(DesktopApplicationIndexTest, IconsAreFoundAsPngFilesOnly) {
  write("system/applications/a.desktop", entry("A", "Icon=" + (root_ / "system/a.png").string() + "\n"));
  write("system/a.png", "png");
  write("system/applications/b.desktop", entry("B", "Icon=b\n"));
  write("system/icons/hicolor/48x48/apps/b.png", "png");
  write("system/icons/hicolor/64x64/apps/b.png", "png");
  write("system/applications/c.desktop", entry("C", "Icon=c\n"));
  write("system/pixmaps/c.png", "png");
  write("system/applications/d.desktop", entry("D", "Icon=../../../etc/passwd\n"));
  write("system/applications/e.desktop", entry("E", "Icon=/etc/passwd\n"));
  EXPECT_EQ(index_->find("a", "")->iconFile, (root_ / "system/a.png").string());
  EXPECT_EQ(index_->find("b", "")->iconFile, (root_ / "system/icons/hicolor/64x64/apps/b.png").string());
  EXPECT_EQ(index_->find("c", "")->iconFile, (root_ / "system/pixmaps/c.png").string());
  EXPECT_EQ(index_->find("d", "")->iconFile, std::nullopt);
  EXPECT_EQ(index_->find("e", "")->iconFile, std::nullopt);
}

TEST_F(DesktopApplicationIndexTest, OversizedAndIllFormedEntriesAreHarmless) {
  write("system/applications/big.desktop", entry("Big") + std::string(70000, '#'));
  write("system/applications/bad.desktop", entry("Bad \xFF Name"));
  EXPECT_FALSE(index_->find("big", ""));
  EXPECT_EQ(index_->find("bad", "")->name, "Bad \xEF\xBF\xBD Name");
}

}  // namespace
}  // namespace quandrel::platform
