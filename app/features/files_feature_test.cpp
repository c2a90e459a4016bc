#include <gtest/gtest.h>

#include "app/workspace_model.h"
#include "app/workspace_test_support.h"
#include "engine/fileio/temp_tree_test_support.h"
#include "platform/fake/fake_folder_chooser.h"

// The model's paste destination: the desktop action's folder reaches the
// hook only through the no-follow walk; the file manager's answer and the
// chooser the shell gives it.

namespace quandrel::testing {
namespace {

class WorkspacePasteTest : public WorkspaceTest {
protected:
  TempTree tree;
  std::vector<std::filesystem::path> handed;

  WorkspaceDevice& started() {
    auto& device = addDevice(1);
    device.start();
    pump();
    device.model->feature<FilesFeature>().onPasteFolder = [this](const std::filesystem::path& folder) { handed.push_back(folder); };
    return device;
  }
};

TEST_F(WorkspacePasteTest, TheDesktopActionsFolderReachesTheHookOnlyWhenItOpensWithoutALink) {
  tree.folder("Inbox");
  tree.link("Shortcut", "Inbox");
  tree.file("note.txt");
  auto& device = started();

  for (const char* refused : {"Shortcut", "note.txt", "Missing"}) device.model->feature<FilesFeature>().pasteIntoFolder(tree.path(refused));
  device.model->feature<FilesFeature>().pasteIntoFolder(tree.path("Inbox"));
  pump();
  EXPECT_EQ(handed, std::vector<std::filesystem::path>{tree.path("Inbox")});
}

TEST_F(WorkspacePasteTest, TheDestinationAsksTheFileManagerThenTheShellsChooser) {
  tree.folder("Shown");
  tree.folder("Picked");
  auto& device = started();
  auto chooser = std::make_shared<platform::FakeFolderChooser>();
  device.model->feature<FilesFeature>().folderChooser = chooser;
  device.model->feature<FilesFeature>().folderChooserTitle = [] { return std::string("Pick the folder"); };

  std::vector<FileManagerPasteDestination::Result> results;
  const auto record = [&results](FileManagerPasteDestination::Result r) { results.push_back(std::move(r)); };
  device.platform.fileManagerBridge().showLocation(tree.url("Shown"));
  device.model->feature<FilesFeature>().pasteDestination().resolve({.processId = 7, .windowId = 9}, record);
  pump();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].folder, tree.path("Shown"));

  device.platform.fileManagerBridge().answerWith(std::unexpected(platform::PlatformError::unavailable("none")));
  device.model->feature<FilesFeature>().pasteDestination().resolve({.processId = 7, .windowId = 9}, record);
  pump();
  ASSERT_TRUE(chooser->answer(tree.path("Picked")));
  pump();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].folder, tree.path("Picked"));
  EXPECT_EQ(chooser->titles(), std::vector<std::string>{"Pick the folder"}) << "the shell's title, worded then";
  EXPECT_TRUE(handed.empty()) << "resolutions go to their caller, not the desktop action's hook";
}

}  // namespace
}  // namespace quandrel::testing
