// The files-and-folders chooser: both kinds picked together, and one answer
// however it ends.

#include "app/qt/items_chooser.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "engine/fileio/temp_tree_test_support.h"

namespace quandrel::testing {
namespace {

TEST(ItemsChooserTest, FilesAndFoldersArePickedTogetherAndTheAnswerComesOnce) {
  TempTree tree;
  tree.folder("Photos");
  tree.file("notes.txt");
  int answers = 0;
  std::vector<std::filesystem::path> picked;
  auto* chooser = new ItemsChooser(tree.root(), [&](std::vector<std::filesystem::path> items) {
    ++answers;
    picked = std::move(items);
  });
  chooser->show();
  // The tree reads the folder on its own thread.
  QElapsedTimer waited;
  waited.start();
  auto& model = *chooser->tree().model();
  const QModelIndex root = chooser->tree().rootIndex();
  while (model.rowCount(root) < 2 && waited.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(model.rowCount(root), 2);
  EXPECT_FALSE(chooser->copyButton().isEnabled()) << "nothing picked yet";
  chooser->tree().selectAll();
  EXPECT_TRUE(chooser->copyButton().isEnabled());
  chooser->copyButton().click();
  chooser->reject();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(picked, (std::vector<std::filesystem::path>{tree.path("Photos"), tree.path("notes.txt")}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ItemsChooserTest, CancelAnswersWithNothing) {
  int answers = 0;
  std::vector<std::filesystem::path> picked{"/x"};
  auto* chooser = new ItemsChooser("/", [&](std::vector<std::filesystem::path> items) {
    ++answers;
    picked = std::move(items);
  });
  chooser->show();
  chooser->close();
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(picked.empty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace quandrel::testing
