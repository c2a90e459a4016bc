// The shell's Qt pieces on Qt's offscreen platform, with the fake platform
// and private home and XDG folders (set up in main before anything reads
// them).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "app/qt/app_delegate.h"
#include "app/qt/model_changes.h"
#include "app/qt/program_environment.h"
#include "app/qt/resume_windows.h"
#include "app/qt/ui_text.h"
#include "app/qt/workspace_main_window.h"
#include "app/workspace_assembly.h"
#include "runtime/app_localization.h"
#include "runtime/atomic_file.h"
#include "runtime/json.h"
#include "runtime/user_defaults.h"
#include "viewer/ui/qt_main_queue.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

// Runs the event loop until `condition` holds (or five seconds pass).
bool processUntil(const std::function<bool()>& condition) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  poll.start(1);
  if (!condition()) loop.exec();
  return condition();
}

// Lets the event loop run the turns already due.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(QtMainQueueTest, RunsWorkPostedFromAnyThreadOnTheGuiThreadInOrder) {
  QtMainQueue queue;
  EXPECT_TRUE(queue.isCurrent());
  std::vector<int> order;
  std::atomic<bool> elsewhereCurrent{true};
  std::thread poster([&] {
    elsewhereCurrent = queue.isCurrent();
    for (int i = 0; i < 100; ++i) {
      queue.async([&order, i] {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        order.push_back(i);
      });
    }
  });
  poster.join();
  EXPECT_FALSE(elsewhereCurrent);
  EXPECT_TRUE(order.empty()) << "never runs inline";
  ASSERT_TRUE(processUntil([&] { return order.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// A model on the program's own environment (fake platform), not installed,
// so it starts no lanes.
struct ModelFixture : ::testing::Test {
  VideoTelemetry telemetry;
  ProgramEnvironment environment{telemetry};
  std::shared_ptr<WorkspaceModel> model =
      assembleWorkspace(environment.workspace(fs::path(getenv("XDG_DATA_HOME")) / "model-test", false)).model;
};

TEST_F(ModelFixture, ManyChangesInOneTurnRenderOnceInALaterTurn) {
  ModelChanges changes(*model);
  int renders = 0;
  QObject::connect(&changes, &ModelChanges::changed, [&] { ++renders; });
  // Changes made on the main queue alone: stopping input or the lanes would
  // also have engines announce again from their own threads whenever that is.
  model->setShowsMenuBarIcon(false);
  model->setShowsMenuBarIcon(true);
  model->setShowsMenuBarIcon(false);
  model->setShowsMenuBarIcon(true);
  EXPECT_EQ(renders, 0);
  settle();
  EXPECT_EQ(renders, 1);
  model->setShowsMenuBarIcon(false);
  settle();
  EXPECT_EQ(renders, 2);
  settle();
  EXPECT_EQ(renders, 2);
}

// The delegate launched on the fake platform; the program is not installed
// (a test binary), so the model presents the permission set-up.
struct DelegateFixture : ::testing::Test {
  VideoTelemetry telemetry;
  AppDelegate delegate{{"quandrel"}, nullptr, telemetry};
  void SetUp() override {
    ASSERT_TRUE(delegate.finishLaunching());
    settle();
  }
  void TearDown() override { AppLocalization::shared().apply(InterfaceLanguage::system, &UserDefaults::standard()); }

  std::vector<QString> editTitles() {
    std::vector<QString> titles;
    for (QAction* action : delegate.menus().editMenu().actions()) titles.push_back(action->text());
    return titles;
  }
};

// "Always" keeps the window's taskbar entry when it is closed (it is
// minimized); "While the workspace window is open" lets it go (hidden).
TEST_F(DelegateFixture, ClosingTheWindowKeepsItsTaskbarEntryOnlyWithAlways) {
  WorkspaceMainWindow& window = *delegate.workspaceWindow();
  ASSERT_TRUE(window.isVisible());
  // Chosen as a person does, on the settings page.
  QComboBox& taskbar = window.view().settingsPage().taskbarPicker();
  taskbar.setCurrentIndex(0);
  emit taskbar.activated(0);
  settle();
  ASSERT_EQ(delegate.model()->preferences().resolvedDockBehavior(), WorkspaceDockBehavior::always);
  window.close();
  settle();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.isMinimized());

  delegate.showWorkspace();
  settle();
  EXPECT_FALSE(window.isMinimized());
  taskbar.setCurrentIndex(1);
  emit taskbar.activated(1);
  settle();
  ASSERT_EQ(delegate.model()->preferences().resolvedDockBehavior(), WorkspaceDockBehavior::whileWindowOpen);
  window.close();
  settle();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(DelegateFixture, LaunchBuildsBothWindowsMenusAndTray) {
  WorkspaceMainWindow& window = *delegate.workspaceWindow();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowTitle(), "Quandrel");
  EXPECT_EQ(window.size(), WorkspaceMainWindow::kSize);
  EXPECT_EQ(window.minimumSize(), WorkspaceMainWindow::kMinimumSize);
  EXPECT_EQ(window.view().state().section, WorkspaceSection::workspace) << "a fresh start opens on the workspace";
  EXPECT_EQ(window.view().sidebar().runningState().text(),
            delegate.model()->state().workspace.listening ? "Quandrel is active" : "Quandrel is paused");

  PermissionWindow& permissions = *delegate.permissionWindow();
  EXPECT_EQ(permissions.windowTitle(), "Quandrel");
  EXPECT_EQ(permissions.size(), PermissionWindow::kSize);
  EXPECT_TRUE(permissions.isVisible()) << "a program that is not installed presents the set-up";
  bool hintShown = false;
  for (QLabel* label : permissions.findChildren<QLabel*>()) {
    hintShown |= label->text().startsWith("This copy of Quandrel is not installed") && label->isVisible();
  }
  EXPECT_TRUE(hintShown);

  ProgramMenus& menus = delegate.menus();
  EXPECT_EQ(menus.quitAction().text(), "Quit Quandrel");
  EXPECT_EQ(menus.quitAction().shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_FALSE(menus.checkForUpdatesAction().isEnabled());
  EXPECT_FALSE(menus.checkForUpdatesAction().isVisible()) << "no updater here: not shown";
  EXPECT_EQ(menus.checkForUpdatesAction().text(), QString::fromUtf8("Check for Updates\u2026"));
  EXPECT_EQ(editTitles(), (std::vector<QString>{"Undo", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(menus.editMenu().actions()[4]->shortcut(), QKeySequence(QKeySequence::SelectAll));
  const auto barMenus = window.menuBar()->actions();
  ASSERT_EQ(barMenus.size(), 2);
  EXPECT_EQ(barMenus[0]->text(), "Quandrel");
  EXPECT_EQ(barMenus[1]->text(), "Edit");
  EXPECT_TRUE(permissions.actions().contains(&menus.quitAction()));
}

TEST_F(DelegateFixture, StartAtLoginCannotBeSwitchedWhereTheProgramIsNotInstalled) {
  SettingToggle& row = delegate.workspaceWindow()->view().settingsPage().startAtLogin();
  QCheckBox& toggle = row.toggle();
  EXPECT_FALSE(toggle.isEnabled());
  row.setEnabled(true);
  toggle.click();
  settle();
  EXPECT_FALSE(toggle.isChecked()) << "the model refused it, so the switch shows its value";
  EXPECT_EQ(delegate.model()->state().login.status, LoginStatus::notInstalled);
  EXPECT_FALSE(fs::exists(fs::path(getenv("XDG_CONFIG_HOME")) / "autostart"));
}

TEST_F(DelegateFixture, LanguagePickIsStoredAndRetitlesEverythingAtOnce) {
  QComboBox& picker = delegate.workspaceWindow()->view().settingsPage().languageSettings().picker();
  ASSERT_EQ(picker.count(), 8);
  EXPECT_EQ(picker.itemText(0), "System language");
  EXPECT_EQ(picker.itemText(2), "Deutsch");
  EXPECT_EQ(picker.itemText(7), QString::fromUtf8("Русский"));

  picker.setCurrentIndex(2);
  EXPECT_EQ(UserDefaults::standard().string(kInterfaceLanguagePreferenceKey), "de");
  EXPECT_EQ(delegate.menus().quitAction().text(), "Quandrel beenden");
  EXPECT_EQ(editTitles(), (std::vector<QString>{QString::fromUtf8("Rückgängig"), "Ausschneiden", "Kopieren",
                                                QString::fromUtf8("Einfügen"), QString::fromUtf8("Alles auswählen")}));
  EXPECT_EQ(delegate.workspaceWindow()->view().settingsPage().languageSettings().title(), "Sprache");
  EXPECT_EQ(delegate.workspaceWindow()->view().sidebar().sectionButton(WorkspaceSection::settings).text(),
            "Einstellungen");
  EXPECT_EQ(picker.itemText(0), "Systemsprache");
  EXPECT_EQ(picker.itemText(2), "Deutsch");
  EXPECT_EQ(picker.currentIndex(), 2);
  bool headingTranslated = false;
  for (QLabel* label : delegate.permissionWindow()->findChildren<QLabel*>())
    headingTranslated |= label->text() == "Quandrel erlauben, Ihren Arbeitsbereich zu verbinden";
  EXPECT_TRUE(headingTranslated);

  // Back to the system language (English here): the key goes away.
  picker.setCurrentIndex(0);
  EXPECT_FALSE(UserDefaults::standard().value(kInterfaceLanguagePreferenceKey).has_value());
  EXPECT_EQ(delegate.menus().quitAction().text(), "Quit Quandrel");
  EXPECT_EQ(picker.itemText(0), "System language");
}

TEST_F(DelegateFixture, LanguageChangedElsewhereMovesThePicker) {
  AppLocalization::shared().apply(InterfaceLanguage::fr);
  QComboBox& picker = delegate.workspaceWindow()->view().settingsPage().languageSettings().picker();
  EXPECT_EQ(picker.currentIndex(), 4);
  EXPECT_EQ(picker.itemText(0), QString::fromUtf8("Langue du système"));
  // Following the change is not a pick: nothing is stored.
  EXPECT_FALSE(UserDefaults::standard().value(kInterfaceLanguagePreferenceKey).has_value());
}

TEST_F(DelegateFixture, EditCommandsActOnTheFocusedWidget) {
  QWidget& window = *delegate.workspaceWindow();
  auto* field = new QLineEdit(QStringLiteral("copied text"), &window);
  field->show();
  QApplication::setActiveWindow(&window);
  field->setFocus();
  ASSERT_TRUE(processUntil([&] { return QApplication::focusWidget() == field; }));
  const auto edit = delegate.menus().editMenu().actions();
  edit[4]->trigger();  // Select All
  edit[2]->trigger();  // Copy
  EXPECT_EQ(QApplication::clipboard()->text(), "copied text");
  edit[1]->trigger();  // Cut
  EXPECT_TRUE(field->text().isEmpty());
  edit[0]->trigger();  // Undo
  EXPECT_EQ(field->text(), "copied text");
}

// A start made by a relaunch that applied a grant: its windows where the
// previous instance had them (moved onto this desktop's screens), the
// workspace window on the section it showed, the permission page at its
// scroll position; and the record it would hand on in turn carries them.
TEST(RelaunchedDelegateTest, ReopensWhereThePreviousInstanceWasAndHandsThatOn) {
  PermissionSetupResume previous;
  previous.windowFrame = {60, 40, 1000, 700};
  previous.scrollOffset = 150;
  previous.workspaceSection = "Settings";
  previous.setupWindowFrame = {100000, 90, 640, 700};
  const auto argument = previous.argument();
  ASSERT_TRUE(argument.has_value());
  VideoTelemetry telemetry;
  AppDelegate delegate{{"quandrel", "--permission-resume", *argument}, nullptr, telemetry};
  ASSERT_TRUE(delegate.finishLaunching());
  WorkspaceMainWindow& window = *delegate.workspaceWindow();
  PermissionWindow& permissions = *delegate.permissionWindow();
  QScrollBar& bar = *permissions.scrollArea().verticalScrollBar();
  ASSERT_TRUE(processUntil([&] { return permissions.isVisible() && bar.maximum() > 0; }));
  settle();

  const auto screens = screenFrames();
  ASSERT_FALSE(screens.empty());
  const auto placed = previous.visibleFrame(screens);
  const auto setupPlaced = previous.visibleSetupFrame(screens);
  ASSERT_TRUE(placed && setupPlaced);
  // Within the decorations' margins, which the platform may keep on screen.
  constexpr int kMargin = 8;
  EXPECT_NEAR(window.geometry().x(), placed->x, kMargin);
  EXPECT_NEAR(window.geometry().y(), placed->y, kMargin);
  EXPECT_NEAR(permissions.geometry().x(), setupPlaced->x, kMargin) << "the set-up window is moved back onto a screen";
  EXPECT_NEAR(permissions.geometry().y(), setupPlaced->y, kMargin);
  EXPECT_EQ(window.view().state().section, WorkspaceSection::settings);
  const double opened = std::min(150.0, static_cast<double>(bar.maximum()));
  EXPECT_EQ(bar.value(), static_cast<int>(opened));

  // The person scrolls and goes back to the workspace; a relaunch now
  // hands that on.
  bar.setValue(bar.maximum() / 2);
  window.view().sidebar().sectionButton(WorkspaceSection::workspace).click();
  settle();
  const auto next = delegate.resumeRecord();
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->isValid());
  EXPECT_EQ(next->scrollOffset, static_cast<double>(bar.maximum() / 2));
  EXPECT_EQ(next->workspaceSection, "Workspace");
  EXPECT_EQ(next->windowFrame, windowFrame(window));
  EXPECT_EQ(next->setupWindowFrame, windowFrame(permissions));
  EXPECT_FALSE(next->restartReasons.has_value()) << "the model adds the reasons it tried";
  const auto handedOn = next->argument();
  ASSERT_TRUE(handedOn.has_value());
  const std::vector<std::string> arguments{"quandrel", "--permission-resume", *handedOn};
  EXPECT_EQ(PermissionSetupResume::decode(arguments), next);
}

// Last of the file: the quit path ends every event loop of this process.
TEST_F(DelegateFixture, QuitPathTerminatesTheModel) {
  ASSERT_TRUE(delegate.model()->state().workspace.pointerRuntimeEnabled);
  delegate.quit();
  // The model's termination pauses pointer sharing first.
  EXPECT_FALSE(delegate.model()->state().workspace.pointerRuntimeEnabled);
  delegate.quit();
}

}  // namespace
}  // namespace quandrel

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "quandrel-qt-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  ::setenv("QUANDREL_PLATFORM", "fake", 1);
  ::setenv("QUANDREL_LANGUAGE_RESOURCES", QUANDREL_LANGUAGE_SOURCES, 1);
  ::setenv("LANGUAGE", "en", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return result;
}
