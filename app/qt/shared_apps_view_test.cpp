// The "Shared Apps" block of a peer and the note on this computer's own
// sharing, on Qt's offscreen platform (the program's test main in
// app_qt_test.cpp sets it up).

#include "app/qt/shared_apps_view.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(SharedAppsViewTest, ListsEachApplicationByNameAsPlainTextWithItsAccessibleName) {
  SharedAppsView view;
  view.show();
  view.render({.names = {"Editor", "<b>Bold</b> %@", "Tab\tand\nbreak"}, .status = AppsStatus::none});
  const auto lines = view.applicationLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->text(), "Editor");
  EXPECT_EQ(lines[0]->accessibleName(), "Editor");
  EXPECT_EQ(lines[1]->text(), "<b>Bold</b> %@");
  EXPECT_EQ(lines[1]->textFormat(), Qt::PlainText);
  EXPECT_EQ(lines[2]->text(), QString::fromUtf8("Tab\xEF\xBF\xBD"
                                                "and\xEF\xBF\xBD"
                                                "break"));
  EXPECT_EQ(view.accessibleName(), "Shared Apps");
  EXPECT_EQ(view.refreshButton().accessibleName(), "Refresh apps");

  view.render({.names = {"Terminal"}});
  ASSERT_EQ(view.applicationLines().size(), 1u);
  EXPECT_EQ(view.applicationLines()[0]->text(), "Terminal");
}

TEST(SharedAppsViewTest, ShowsTheStatusLineOnlyWhileThereIsOneAndReportsRefresh) {
  SharedAppsView view;
  view.show();
  int refreshed = 0;
  QObject::connect(&view, &SharedAppsView::refreshRequested, [&] { ++refreshed; });
  view.render({.status = AppsStatus::loading});
  auto* status = view.findChildren<QLabel*>().at(1);
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->text(), QString::fromUtf8("Loading apps\u2026"));
  view.render({.status = AppsStatus::none});
  EXPECT_FALSE(status->isVisible());
  view.refreshButton().click();
  EXPECT_EQ(refreshed, 1);
  view.render({.allowed = false});
  EXPECT_FALSE(view.isEnabled()) << "a peer that forbids shared apps offers nothing to choose";
}

TEST(SharedAppsViewTest, EachApplicationOpensFromItsOwnButtonNamedAfterIt) {
  SharedAppsView view;
  view.render({.names = {"Editor", "%1 %2"}, .bundles = {"org.example.Editor", "org.example.Odd"}});
  std::vector<std::string> opened;
  QObject::connect(&view, &SharedAppsView::openRequested, [&](const std::string& bundle) { opened.push_back(bundle); });
  const auto buttons = view.openButtons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->accessibleName(), "Open Editor");
  EXPECT_EQ(buttons[1]->accessibleName(), "Open %1 %2") << "the name is an argument, never the format";
  buttons[1]->click();
  buttons[0]->click();
  EXPECT_EQ(opened, (std::vector<std::string>{"org.example.Odd", "org.example.Editor"}));
}

TEST(SharedAppsViewTest, TheNoteSaysWhyOnlyWhenThisComputerCannotShare) {
  SharingAvailabilityNote note;
  note.show();
  note.render(AppsSharing::available);
  EXPECT_FALSE(note.isVisible());
  note.render(AppsSharing::noWindowManager);
  EXPECT_TRUE(note.isVisible());
  EXPECT_EQ(note.text(), "Apps on this computer cannot be shared: no window manager is running.");
  EXPECT_EQ(note.accessibleName(), note.text());
}

}  // namespace
}  // namespace quandrel
