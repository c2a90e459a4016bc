#pragma once

#include <QLabel>
#include <QWidget>

#include "app/workspace_state.h"

namespace quandrel {

// The permission window (titled "Quandrel", 640 by 700, not resizable). Until
// the permission set-up joins it shows the model's permission status and
// recovery hint as plain text. It is made hidden; the program shows it while
// the model presents the permission set-up. GUI thread only.
class PermissionWindow : public QWidget {
  Q_OBJECT

public:
  static constexpr QSize kSize{640, 700};

  explicit PermissionWindow(QWidget* parent = nullptr);

  void render(const WorkspaceState& state);
  void retranslate();

private:
  QLabel* heading_;
  QLabel* status_;
  QLabel* recovery_;
};

}  // namespace quandrel
