#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <array>

#include "app/qt/pages/workspace_view_state.h"

namespace quandrel {

// The workspace window's sidebar, 190 wide: the product's mark and name, one
// entry per section (the chosen one highlighted), and whether Quandrel is
// active (listening) or paused. GUI thread only.
class WorkspaceSidebar : public QWidget {
  Q_OBJECT

public:
  static constexpr int kWidth = 190;

  explicit WorkspaceSidebar(QWidget* parent = nullptr);
  void render(WorkspaceSection shown, bool listening);
  void retranslate();

  QPushButton& sectionButton(WorkspaceSection section);
  QLabel& runningState() { return *running_; }
  QLabel& mark() { return *mark_; }

signals:
  void sectionChosen(WorkspaceSection section);

protected:
  void changeEvent(QEvent* event) override;

private:
  void paintMark();

  WorkspaceSection shown_ = WorkspaceSection::workspace;
  bool listening_ = false;
  // `shown_` and `listening_` are on screen.
  bool rendered_ = false;
  QLabel* mark_;
  QLabel* name_;
  std::array<QPushButton*, 2> sections_{};
  QLabel* runningIcon_;
  QLabel* running_;
};

}  // namespace quandrel
