// The "Shared Apps" block of a peer and the note on this computer's own
// sharing, on Qt's offscreen platform (the program's test main in
// app_qt_test.cpp sets it up).

#include "app/qt/shared_apps_view.h"

#include <gtest/gtest.h>

#include "app/qt/pages/setting_toggle.h"

namespace quandrel {
namespace {

SharedAppLine line(std::string name, std::string bundle = "org.example.App", bool remembered = false,
                   bool offered = true) {
  return {.name = std::move(name), .bundle = std::move(bundle), .remembered = remembered, .offered = offered};
}

TEST(SharedAppsViewTest, ListsEachApplicationByNameAsPlainTextWithItsAccessibleName) {
  SharedAppsView view;
  view.show();
  view.render({.apps = {line("Editor"), line("<b>Bold</b> %@"), line("Tab\tand\nbreak")}, .status = AppsStatus::none});
  const auto lines = view.applicationLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->text(), "Editor");
  EXPECT_EQ(lines[0]->accessibleName(), "Editor");
  EXPECT_EQ(lines[1]->text(), "<b>Bold</b> %@") << "a check box shows its text as it is";
  EXPECT_EQ(lines[2]->text(), QString::fromUtf8("Tab\xEF\xBF\xBD"
                                                "and\xEF\xBF\xBD"
                                                "break"));
  EXPECT_EQ(view.accessibleName(), "Shared Apps");
  EXPECT_EQ(view.refreshButton().accessibleName(), "Refresh apps");

  view.render({.apps = {line("Terminal")}});
  ASSERT_EQ(view.applicationLines().size(), 1u);
  EXPECT_EQ(view.applicationLines()[0]->text(), "Terminal");
}

TEST(SharedAppsViewTest, ShowsTheStatusLineOnlyWhileThereIsOneAndReportsRefresh) {
  SharedAppsView view;
  view.show();
  int refreshed = 0;
  QObject::connect(&view, &SharedAppsView::refreshRequested, [&] { ++refreshed; });
  view.render({.status = AppsStatus::loading});
  QLabel* status = nullptr;
  for (QLabel* label : view.findChildren<QLabel*>()) {
    if (label->text() == QString::fromUtf8("Loading apps\u2026")) status = label;
  }
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isVisible());
  view.render({.status = AppsStatus::none});
  EXPECT_FALSE(status->isVisible());
  view.refreshButton().click();
  EXPECT_EQ(refreshed, 1);
  view.render({.viewConnected = false});
  EXPECT_FALSE(view.refreshButton().isEnabled()) << "no list to ask for without the view lane";
  view.render({.allowed = false});
  EXPECT_FALSE(view.isEnabled()) << "a peer that forbids shared apps offers nothing to choose";
}

TEST(SharedAppsViewTest, EachApplicationOpensFromItsOwnButtonNamedAfterIt) {
  SharedAppsView view;
  view.render({.apps = {line("Editor", "org.example.Editor"), line("%1 %2", "org.example.Odd")}});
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

// A check box shows whether the application is remembered and asks to
// remember or forget it; it changes only when the model says so. A
// remembered application the peer does not offer now keeps its line, to be
// forgotten, but cannot be opened.
TEST(SharedAppsViewTest, TheCheckBoxesRememberAndForgetAndShowOnlyWhatTheModelSays) {
  SharedAppsView view;
  view.show();
  std::vector<std::pair<std::string, bool>> asked;
  QObject::connect(&view, &SharedAppsView::rememberRequested,
                   [&](const std::string& bundle, bool on) { asked.emplace_back(bundle, on); });
  view.render({.apps = {line("Editor", "org.example.Editor"), line("Gone", "org.example.Gone", true, false)}});
  auto lines = view.applicationLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0]->isChecked());
  EXPECT_TRUE(lines[1]->isChecked());
  EXPECT_TRUE(lines[1]->isEnabled());
  EXPECT_FALSE(view.openButtons()[1]->isEnabled()) << "not offered now";
  lines[0]->click();
  EXPECT_FALSE(lines[0]->isChecked()) << "until the model remembers it";
  lines[1]->click();
  EXPECT_EQ(asked,
            (std::vector<std::pair<std::string, bool>>{{"org.example.Editor", true}, {"org.example.Gone", false}}));
  view.render({.apps = {line("Editor", "org.example.Editor", true)}});
  ASSERT_EQ(view.applicationLines().size(), 1u);
  EXPECT_TRUE(view.applicationLines()[0]->isChecked());
}

TEST(SharedAppsViewTest, ExcludeChildWindowsShowsTheSettingAndAsksToChangeIt) {
  SharedAppsView view;
  view.show();
  std::vector<bool> asked;
  QObject::connect(&view, &SharedAppsView::excludeChildWindowsRequested, [&](bool on) { asked.push_back(on); });
  view.render({.excludesChildWindows = true});
  EXPECT_TRUE(view.excludeChildWindows().toggle().isChecked());
  EXPECT_EQ(view.excludeChildWindows().toggle().accessibleName(), "Exclude child windows");
  view.excludeChildWindows().toggle().click();
  EXPECT_EQ(asked, std::vector<bool>{false});
  bool noted = false;
  for (QLabel* label : view.findChildren<QLabel*>()) {
    noted |= label->text() == "Reopen shared app windows to apply this setting." && label->isVisible();
  }
  EXPECT_TRUE(noted);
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
