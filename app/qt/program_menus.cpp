#include "app/qt/program_menus.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <array>

#include "app/qt/ui_text.h"
#include "engine/pairing/quandrel_build.h"

namespace quandrel {

namespace {

constexpr std::string_view kEditComment = "Edit command";
// The titles of the edit commands, in EditCommand order.
constexpr std::array<TextKey, 5> kEditTitles{"Undo", "Cut", "Copy", "Paste", "Select All"};
// The slots of the text widgets (line and text edits) that carry out each
// command, in EditCommand order.
constexpr std::array<const char*, 5> kEditSlots{"undo", "cut", "copy", "paste", "selectAll"};

}  // namespace

ProgramMenus::~ProgramMenus() = default;

ProgramMenus::ProgramMenus(QObject* parent)
    : QObject(parent),
      appMenu_(std::make_unique<QMenu>(
          QString::fromUtf8(QuandrelBuild::appName.data(), static_cast<qsizetype>(QuandrelBuild::appName.size())))),
      editMenu_(std::make_unique<QMenu>()) {
  // Updates are not built on this platform: the command is shown, inert.
  checkForUpdates_ = appMenu_->addAction(QString());
  checkForUpdates_->setEnabled(false);
  appMenu_->addSeparator();
  quit_ = appMenu_->addAction(QString());
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit_->setMenuRole(QAction::QuitRole);
  connect(quit_, &QAction::triggered, this, &ProgramMenus::quitRequested);

  addEditCommand(EditCommand::undo, QKeySequence::Undo);
  addEditCommand(EditCommand::cut, QKeySequence::Cut);
  addEditCommand(EditCommand::copy, QKeySequence::Copy);
  addEditCommand(EditCommand::paste, QKeySequence::Paste);
  addEditCommand(EditCommand::selectAll, QKeySequence::SelectAll);
  retranslate();
}

QAction* ProgramMenus::addEditCommand(EditCommand command, QKeySequence::StandardKey key) {
  QAction* action = editMenu_->addAction(QString());
  action->setShortcut(key);
  connect(action, &QAction::triggered, this, [command] { perform(command); });
  editActions_.append(action);
  return action;
}

void ProgramMenus::perform(EditCommand command) {
  QWidget* focused = QApplication::focusWidget();
  if (!focused) return;
  const auto index = static_cast<std::size_t>(command);
  const QByteArray signature = QByteArray(kEditSlots[index]) + "()";
  if (focused->metaObject()->indexOfMethod(signature.constData()) >= 0) {
    QMetaObject::invokeMethod(focused, kEditSlots[index]);
    return;
  }
  // A selectable label has no such slots; copying and selecting still apply.
  auto* label = qobject_cast<QLabel*>(focused);
  if (!label) return;
  if (command == EditCommand::copy && label->hasSelectedText()) {
    QApplication::clipboard()->setText(label->selectedText());
  } else if (command == EditCommand::selectAll) {
    label->setSelection(0, static_cast<int>(label->text().size()));
  }
}

void ProgramMenus::install(QMenuBar& bar) {
  bar.addMenu(appMenu_.get());
  bar.addMenu(editMenu_.get());
}

void ProgramMenus::addShortcutsTo(QWidget& window) {
  window.addAction(quit_);
  window.addActions(editActions_);
}

void ProgramMenus::retranslate() {
  checkForUpdates_->setText(uiText("Check for Updates\u2026", "App menu updater"));
  quit_->setText(uiText("Quit Quandrel", "App menu"));
  editMenu_->setTitle(uiText("Edit", "App menu"));
  for (qsizetype i = 0; i < editActions_.size(); ++i) {
    editActions_[i]->setText(uiText(kEditTitles[static_cast<std::size_t>(i)], kEditComment));
  }
}

}  // namespace quandrel
