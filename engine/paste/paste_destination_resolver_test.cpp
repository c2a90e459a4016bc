#include "engine/paste/paste_destination_resolver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "engine/fileio/temp_tree_test_support.h"
#include "platform/fake/fake_file_manager_bridge.h"
#include "runtime/main_queue.h"

// The pasteboard's resolver over the paste destination: which window is
// asked about, and how each outcome reads for the pasteboard.

namespace quandrel {
namespace {

using Result = FileManagerPasteDestination::Result;

TEST(PasteDestinationResolver, AsksAboutTheTargetWindowAndReturnsItsFolder) {
  testing::TempTree tree;
  tree.folder("Docs");
  DrainableMainQueue queue;
  auto bridge = std::make_shared<platform::FakeFileManagerBridge>();
  bridge->showLocation(tree.url("Docs"));
  const auto made = FileManagerPasteDestination::make(bridge, nullptr, queue, queue);
  const auto resolver = pasteDestinationResolver(made);

  std::optional<RemoteFilePasteboard::Destination> answer;
  resolver({.window = 0x3e00011, .pid = 4321, .windowClass = "Nautilus", .fileManager = true},
           [&](RemoteFilePasteboard::Destination destination) { answer = std::move(destination); });
  queue.drain();
  ASSERT_TRUE(answer.has_value());
  const auto& destination = *answer;
  EXPECT_EQ(destination.folder, tree.path("Docs").string());
  EXPECT_FALSE(destination.chosen);
  EXPECT_EQ(destination.diagnostic, "file-manager-location");
  ASSERT_EQ(bridge->questions().size(), 1u);
  EXPECT_EQ(bridge->questions()[0].window, (platform::FileManagerWindow{.processId = 4321, .windowId = 0x3e00011}));
}

TEST(PasteDestinationResolver, OutcomesWithoutAFolderSaySomethingOnlyWhenThePersonMustAct) {
  struct Case {
    Result result;
    bool silent;
  };
  const Case cases[] = {
      {{.isEditing = true, .diagnostic = "editing"}, true},
      {{.declined = true, .diagnostic = "chooser-cancelled"}, true},
      {{.diagnostic = "file-manager-no-filesystem-destination"}, false},
      {{.diagnostic = "no-chooser"}, false},
  };
  for (const auto& c : cases) {
    const auto destination = pasteboardDestination(c.result);
    EXPECT_FALSE(destination.folder) << c.result.diagnostic;
    EXPECT_EQ(destination.isEditing || destination.declined, c.silent) << c.result.diagnostic;
    EXPECT_FALSE(destination.permissionDenied) << c.result.diagnostic;
    EXPECT_EQ(destination.diagnostic, c.result.diagnostic);
  }
  // A folder picked in the chooser stands without the window's focus.
  const auto chosen = pasteboardDestination(
      {.folder = std::filesystem::path("/srv/drop"), .diagnostic = std::string(FileManagerPasteDestination::kChosenDiagnostic)});
  EXPECT_TRUE(chosen.chosen);
  EXPECT_EQ(chosen.folder, "/srv/drop");
}

}  // namespace
}  // namespace quandrel
