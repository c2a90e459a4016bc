#include "engine/paste/file_manager_paste_destination.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/fileio/temp_tree_test_support.h"
#include "platform/fake/fake_file_manager_bridge.h"
#include "platform/fake/fake_folder_chooser.h"
#include "runtime/main_queue.h"

// Where a paste goes: the file manager's answer, the chooser's fall-back and
// the desktop action's folder, each admitted only through the no-follow walk.

namespace quandrel {
namespace {

using Result = FileManagerPasteDestination::Result;
using platform::FileManagerAnswer;
using platform::FileManagerWindow;
using platform::PlatformError;

class FileManagerPasteDestinationTest : public ::testing::Test {
protected:
  FileManagerPasteDestinationTest() {
    tree.folder("Docs");
    tree.folder("Docs/Été 2026");
    tree.file("note.txt", "x");
    tree.link("LinkToDocs", "Docs");
    tree.link("Linked", ".");
  }

  // Runs both queues until neither has work left.
  void settle() {
    while (destinationQueue.drain() + mainQueue.drain() > 0) {
    }
  }

  // One resolution of `window`, settled.
  std::optional<Result> resolve(const FileManagerWindow& window = kWindow) {
    std::optional<Result> result;
    destination->resolve(window, [&result](Result r) { result = std::move(r); });
    settle();
    return result;
  }

  std::optional<Result> accept(const std::filesystem::path& folder) {
    std::optional<Result> result;
    destination->accept(folder, [&result](Result r) { result = std::move(r); });
    settle();
    return result;
  }

  static constexpr FileManagerWindow kWindow{.processId = 4321, .windowId = 0x3e00011};

  testing::TempTree tree;
  DrainableMainQueue destinationQueue;
  DrainableMainQueue mainQueue;
  std::shared_ptr<platform::FakeFileManagerBridge> bridge = std::make_shared<platform::FakeFileManagerBridge>();
  std::shared_ptr<platform::FakeFolderChooser> chooser = std::make_shared<platform::FakeFolderChooser>();
  std::shared_ptr<FileManagerPasteDestination> destination =
      FileManagerPasteDestination::make(bridge, chooser, destinationQueue, mainQueue);
};

TEST_F(FileManagerPasteDestinationTest, UsableFolderAdmitsOnlyDirectoriesReachedWithoutALink) {
  const auto docs = tree.path("Docs");
  struct Case {
    std::string location;
    std::optional<std::filesystem::path> folder;
  };
  const Case cases[] = {
      {docs.string(), docs},
      {tree.url("Docs/Été 2026"), tree.path("Docs/Été 2026")},
      {"file://localhost" + docs.string(), docs},
      {docs.string() + "/", docs},
      {tree.path("note.txt").string(), {}},
      {tree.path("Missing").string(), {}},
      {tree.path("LinkToDocs").string(), {}},
      {tree.path("Linked/Docs").string(), {}},
      {tree.url("LinkToDocs"), {}},
      {docs.string() + "/..", {}},
      {docs.string() + "/./", {}},
      {"Docs", {}},
      {"", {}},
      {"trash:///", {}},
      {"sftp://host" + docs.string(), {}},
      {"file://elsewhere" + docs.string(), {}},
      {"file://" + docs.string() + "%2F..", {}},
      {docs.string() + std::string(1, '\0') + "x", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileManagerPasteDestination::usableFolder(c.location), c.folder) << c.location;
  }
}

TEST_F(FileManagerPasteDestinationTest, TheFileManagersFolderIsUsedWithoutAskingThePerson) {
  bridge->showLocation(tree.url("Docs"));
  std::optional<Result> result;
  destination->resolve(kWindow, [&result](Result r) { result = std::move(r); });
  EXPECT_FALSE(result) << "never completes inside the call";
  settle();

  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (Result{.folder = tree.path("Docs"), .diagnostic = "file-manager-location"}));
  ASSERT_EQ(bridge->questions().size(), 1u);
  EXPECT_EQ(bridge->questions()[0].window, kWindow);
  EXPECT_EQ(bridge->questions()[0].timeout, std::chrono::milliseconds(5000));
  EXPECT_TRUE(chooser->titles().empty());
}

TEST_F(FileManagerPasteDestinationTest, EditingOrAnUnusableLocationEndsWithoutTheChooser) {
  bridge->answerWith(FileManagerAnswer{.editing = true});
  EXPECT_EQ(resolve(), (Result{.isEditing = true, .diagnostic = "editing"}));

  for (const auto& location : {tree.url("LinkToDocs"), tree.path("note.txt").string(), std::string("trash:///")}) {
    bridge->showLocation(location);
    EXPECT_EQ(resolve(), (Result{.diagnostic = "file-manager-no-filesystem-destination"})) << location;
  }
  EXPECT_TRUE(chooser->titles().empty());
}

TEST_F(FileManagerPasteDestinationTest, WhenTheFileManagerCannotSayThePersonChooses) {
  struct Case {
    std::optional<std::filesystem::path> chosen;
    Result result;
  };
  const Case cases[] = {
      {tree.path("Docs"), {.folder = tree.path("Docs"), .diagnostic = "chooser"}},
      {tree.path("LinkToDocs"), {.diagnostic = "chooser-no-filesystem-destination"}},
      {tree.path("note.txt"), {.diagnostic = "chooser-no-filesystem-destination"}},
      {std::nullopt, {.declined = true, .diagnostic = "chooser-cancelled"}},
  };
  const PlatformError failures[] = {PlatformError::unavailable("no interface"),
                                    PlatformError::failed("another user's file manager")};
  destination->chooserTitle = [] { return std::string("Choose where to paste"); };
  for (const auto& failure : failures) {
    bridge->answerWith(std::unexpected(failure));
    for (const auto& c : cases) {
      std::optional<Result> result;
      destination->resolve(kWindow, [&result](Result r) { result = std::move(r); });
      settle();
      ASSERT_TRUE(chooser->isOpen());
      EXPECT_FALSE(result) << "waits for the person";
      ASSERT_TRUE(chooser->answer(c.chosen));
      settle();
      EXPECT_EQ(result, c.result) << failure.reason << " / " << c.chosen.value_or("(closed)");
    }
  }
  EXPECT_EQ(chooser->titles().back(), "Choose where to paste");
}

// The chooser opens in the person's home until a paste went somewhere, then
// in the last folder pasted into, whoever named it; never in the program's
// working directory.
TEST_F(FileManagerPasteDestinationTest, TheChooserOpensInTheLastFolderPastedIntoElseHome) {
  bridge->answerWith(std::unexpected(PlatformError::unavailable("no interface")));
  const auto chooseAndAnswer = [&](std::optional<std::filesystem::path> answer) {
    std::optional<Result> result;
    destination->resolve(kWindow, [&result](Result r) { result = std::move(r); });
    settle();
    EXPECT_TRUE(chooser->answer(std::move(answer)));
    settle();
    return result;
  };
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(destination->homeFolder, std::filesystem::path(home));
  destination->homeFolder = tree.path();
  chooseAndAnswer(std::nullopt);
  chooseAndAnswer(tree.path("note.txt"));  // no folder: nothing to remember
  chooseAndAnswer(tree.path("Docs"));
  chooseAndAnswer(std::nullopt);
  EXPECT_EQ(accept(tree.path("Docs/Été 2026"))->diagnostic, "desktop-action");
  chooseAndAnswer(std::nullopt);
  bridge->showLocation(tree.url("Docs"));
  EXPECT_EQ(resolve()->diagnostic, "file-manager-location");
  bridge->answerWith(std::unexpected(PlatformError::failed("hangs")));
  chooseAndAnswer(std::nullopt);
  EXPECT_EQ(chooser->starts(),
            (std::vector<std::filesystem::path>{tree.path(), tree.path(), tree.path(), tree.path("Docs"),
                                                tree.path("Docs/Été 2026"), tree.path("Docs")}));
}

TEST_F(FileManagerPasteDestinationTest, WithoutAChooserAFileManagerThatCannotSayEndsTheResolution) {
  destination = FileManagerPasteDestination::make(bridge, nullptr, destinationQueue, mainQueue);
  EXPECT_EQ(resolve(), (Result{.diagnostic = "no-chooser"}));
}

TEST_F(FileManagerPasteDestinationTest, OneResolutionAtATime) {
  std::vector<Result> results;
  const auto record = [&results](Result r) { results.push_back(std::move(r)); };
  destination->resolve(kWindow, record);
  destination->resolve(kWindow, record);
  settle();
  ASSERT_TRUE(chooser->isOpen());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], (Result{.declined = true, .diagnostic = "busy"}));
  EXPECT_EQ(bridge->questions().size(), 1u) << "the busy request asks nothing";

  // The desktop action's folder is not held up by the open chooser.
  EXPECT_EQ(accept(tree.path("Docs")), (Result{.folder = tree.path("Docs"), .diagnostic = "desktop-action"}));

  ASSERT_TRUE(chooser->answer(tree.path("Docs")));
  settle();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].diagnostic, "chooser");

  bridge->showLocation(tree.path("Docs").string());
  EXPECT_EQ(resolve()->diagnostic, "file-manager-location") << "free again once answered";
}

TEST_F(FileManagerPasteDestinationTest, TheDesktopActionsFolderPassesTheSameWalk) {
  const std::filesystem::path refused[] = {tree.path("LinkToDocs"), tree.path("Linked/Docs"), tree.path("note.txt"),
                                           tree.path("Docs/.."), "Docs", tree.path("Missing")};
  for (const auto& folder : refused) {
    EXPECT_EQ(accept(folder), (Result{.diagnostic = "desktop-action-no-filesystem-destination"})) << folder;
  }
  EXPECT_EQ(accept(tree.path("Docs/Été 2026")),
            (Result{.folder = tree.path("Docs/Été 2026"), .diagnostic = "desktop-action"}));
}

}  // namespace
}  // namespace quandrel
