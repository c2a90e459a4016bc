#pragma once

#include <QMainWindow>

#include "app/qt/pages/workspace_actions.h"
#include "app/qt/pages/workspace_view.h"

namespace quandrel {

// The workspace window: titled "Quandrel", 1080 by 760 at first and never
// smaller than 900 by 650, holding the WorkspaceView. Closing it hides it,
// or, while it keeps its taskbar entry (the taskbar setting "Always"),
// minimizes it, so the taskbar still lists Quandrel; it lives as long as the
// program, so the view and its state do too. Escape closes it as its close
// button does, unless a sheet of it or any modal window is in front. GUI
// thread only.
class WorkspaceMainWindow : public QMainWindow {
  Q_OBJECT

public:
  static constexpr QSize kSize{1080, 760};
  static constexpr QSize kMinimumSize = WorkspaceView::kMinimumSize;

  WorkspaceMainWindow(const WorkspaceActions& actions, AppLocalization& localization, UserDefaults& defaults,
                      QWidget* parent = nullptr);

  void render(const WorkspaceWindowInput& input) { view_->render(input); }
  void retranslate() { view_->retranslate(); }
  WorkspaceView& view() { return *view_; }
  // Whether closing minimizes the window instead of hiding it.
  void setKeepsTaskbarEntry(bool keeps) { keepsTaskbarEntry_ = keeps; }

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  WorkspaceView* view_;
  bool keepsTaskbarEntry_ = false;
};

}  // namespace quandrel
