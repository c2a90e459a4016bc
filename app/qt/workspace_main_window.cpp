#include "app/qt/workspace_main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

#include "engine/pairing/quandrel_build.h"

namespace quandrel {

WorkspaceMainWindow::WorkspaceMainWindow(const WorkspaceActions& actions, AppLocalization& localization,
                                         UserDefaults& defaults, QWidget* parent)
    : QMainWindow(parent), view_(new WorkspaceView(actions, localization, defaults)) {
  setWindowTitle(
      QString::fromUtf8(QuandrelBuild::appName.data(), static_cast<qsizetype>(QuandrelBuild::appName.size())));
  resize(kSize);
  setMinimumSize(kMinimumSize);
  setCentralWidget(view_);
}

void WorkspaceMainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) return QMainWindow::keyPressEvent(event);
  event->accept();
  if (view_->sheetShown() || QApplication::activeModalWidget() != nullptr) return;
  close();
}

void WorkspaceMainWindow::closeEvent(QCloseEvent* event) {
  if (!keepsTaskbarEntry_ || !isVisible()) return QMainWindow::closeEvent(event);
  event->ignore();
  showMinimized();
}

}  // namespace quandrel
