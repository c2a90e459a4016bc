#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <memory>

namespace quandrel {

// The program's menus: the application menu ("Check for Updates…", a
// separator, "Quit Quandrel" with Ctrl+Q) and the Edit menu (Undo, Cut,
// Copy, Paste, Select All with their Ctrl shortcuts, each acting on the
// focused widget). "Check for Updates…" stays disabled: this platform has no
// updater. GUI thread only.
class ProgramMenus : public QObject {
  Q_OBJECT

public:
  explicit ProgramMenus(QObject* parent = nullptr);
  ~ProgramMenus() override;

  // Puts both menus into `bar` (the workspace window's menu bar); they must
  // outlive the bar's use of them.
  void install(QMenuBar& bar);
  // Makes the shortcuts work while `window` is active too.
  void addShortcutsTo(QWidget& window);
  // Retitles everything in the active interface language.
  void retranslate();

  QAction& quitAction() { return *quit_; }
  QAction& checkForUpdatesAction() { return *checkForUpdates_; }
  QMenu& editMenu() { return *editMenu_; }

signals:
  void quitRequested();

private:
  // The edit commands in their menu order.
  enum class EditCommand { undo, cut, copy, paste, selectAll };
  QAction* addEditCommand(EditCommand command, QKeySequence::StandardKey key);
  static void perform(EditCommand command);

  // Owned here: a menu bar does not own the menus it shows.
  std::unique_ptr<QMenu> appMenu_;
  std::unique_ptr<QMenu> editMenu_;
  QAction* checkForUpdates_;
  QAction* quit_;
  QList<QAction*> editActions_;
};

}  // namespace quandrel
