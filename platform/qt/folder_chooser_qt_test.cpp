#include "platform/qt/folder_chooser_qt.h"

#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/qt/qt_test_application.h"

// The Qt folder chooser on Qt's offscreen platform, with Qt's own dialog so
// the test can act as the person.

namespace quandrel::platform {
namespace {

namespace fs = std::filesystem;

QApplication& application() { return qtTestApplication(); }

// Runs the event loop until `condition` holds (or five seconds pass).
bool processUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && !condition(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return condition();
}

class FolderChooserQtTest : public ::testing::Test {
protected:
  void SetUp() override {
    application();
    char pattern[] = "/tmp/quandrel-chooser-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::create_directory(folder_ / "Inbox");
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  FolderChooserQt chooser_{{.desktopDialog = false}};
  int answers_ = 0;
  std::optional<fs::path> chosen_;
  FolderChooser::Chosen record() {
    return [this](std::optional<fs::path> folder) {
      ++answers_;
      chosen_ = std::move(folder);
    };
  }
};

TEST_F(FolderChooserQtTest, AnswersTheFolderThePersonPicks) {
  chooser_.chooseFolder("Choose the folder to paste into", folder_ / "Inbox", record());
  QFileDialog* dialog = chooser_.openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose the folder to paste into"));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
  // It opens where it was asked to, not in the working directory.
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), (folder_ / "Inbox").string());
  EXPECT_EQ(answers_, 0) << "never inside the call";

  // A second request while the dialog is open gets nothing, and no dialog.
  int second = 0;
  chooser_.chooseFolder("Another", folder_, [&second](std::optional<fs::path> folder) {
    EXPECT_EQ(folder, std::nullopt);
    ++second;
  });
  EXPECT_EQ(chooser_.openDialog(), dialog);
  EXPECT_EQ(second, 0) << "never inside the call";
  ASSERT_TRUE(processUntil([&] { return second == 1; }));

  const QString inbox = QString::fromStdString((folder_ / "Inbox").string());
  // The person opens "Inbox" and presses "Choose" with nothing typed.
  dialog->setDirectory(inbox);
  static_cast<QDialog*>(dialog)->accept();  // the person presses "Choose"
  ASSERT_TRUE(processUntil([&] { return answers_ > 0 && chooser_.openDialog() == nullptr; }));
  EXPECT_EQ(answers_, 1);
  EXPECT_EQ(chosen_, folder_ / "Inbox");
  EXPECT_EQ(second, 1);
}

// Without a usable start the chooser opens at the root, never in the
// program's working directory.
TEST_F(FolderChooserQtTest, WithoutAStartItNeverOpensInTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(folder_ / "Inbox");
  chooser_.chooseFolder("Pick", {}, record());
  fs::current_path(before);
  ASSERT_NE(chooser_.openDialog(), nullptr);
  EXPECT_EQ(chooser_.openDialog()->directory().absolutePath(), QStringLiteral("/"));
  chooser_.openDialog()->reject();
  ASSERT_TRUE(processUntil([&] { return answers_ > 0; }));
}

TEST_F(FolderChooserQtTest, ClosingTheDialogOrTheChooserAnswersNothingOnce) {
  chooser_.chooseFolder("Pick", folder_, record());
  ASSERT_NE(chooser_.openDialog(), nullptr);
  chooser_.openDialog()->reject();
  ASSERT_TRUE(processUntil([&] { return answers_ > 0; }));
  EXPECT_EQ(chosen_, std::nullopt);

  // Open again, then the chooser goes with the dialog still on screen.
  auto gone = std::make_unique<FolderChooserQt>(FolderChooserQt::Options{.desktopDialog = false});
  int answers = 0;
  std::optional<fs::path> folder = fs::path("unset");
  gone->chooseFolder("Pick", folder_, [&](std::optional<fs::path> f) {
    ++answers;
    folder = std::move(f);
  });
  gone.reset();
  EXPECT_EQ(answers, 0) << "not inside the destructor";
  ASSERT_TRUE(processUntil([&] { return answers > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(folder, std::nullopt);
  EXPECT_EQ(answers_, 1);
}

}  // namespace
}  // namespace quandrel::platform
