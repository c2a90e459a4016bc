#pragma once

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "app/workspace_state.h"

class QScrollArea;

namespace quandrel {

class PermissionAccessRow;

// The permission window (titled "Quandrel", 640 by 700, not resizable): the
// page that shows whether this computer offers what sharing needs. On X11
// nothing is granted anywhere, so the page asks for nothing: each row says
// whether its need is met and, when it is not, what is missing and what to
// do. One row per required step (input, standing for XTEST and XInput 2,
// and screen capture through the X server), the local network row (the
// ports, and Avahi for discovery), the optional Bluetooth row with its
// readiness line, the optional closed-lid row (where closed-lid protection
// exists) with what its power helper lacks, "Show Quandrel in the file
// manager", the recovery hint, and "Check again" and "Continue" (on only
// once everything required is ready). The page opens at the scroll
// position it is given once (`restoreScroll`) and reports each later
// position, as the distance scrolled from the top. It draws the model's
// published state and writes nothing itself: every button is a signal the
// shell turns into model operations. Made hidden; the shell shows it while
// the model presents the set-up. GUI thread only.
class PermissionWindow : public QWidget {
  Q_OBJECT

public:
  static constexpr QSize kSize{640, 700};

  explicit PermissionWindow(QWidget* parent = nullptr);

  void render(const WorkspaceState& state);
  void retranslate();
  // Nothing could show the program's folder: the page names it, plain text,
  // below the button, until the button is pressed again.
  void showProgramNotShown(const QString& folder);

  // For the shell's tests.
  PermissionAccessRow& row(PermissionSetupState::Step step);
  QLabel& networkStatus() { return *networkStatus_; }
  QLabel& networkCaption() { return *networkCaption_; }
  QLabel& recovery() { return *recovery_; }
  QPushButton& checkAgainButton() { return *checkAgain_; }
  QLabel& checkedAt() { return *checkedAt_; }
  QPushButton& continueButton() { return *continue_; }
  QLabel& bluetoothStatus() { return *bluetoothStatus_; }
  QLabel& bluetoothReadiness() { return *bluetoothReadiness_; }
  QWidget& closedLidRow() { return *closedLid_; }
  QLabel& closedLidStatus() { return *closedLidStatus_; }
  QLabel& closedLidCaption() { return *closedLidCaption_; }
  QPushButton& showProgramButton() { return *showProgram_; }
  QLabel& programNotShown() { return *programNotShown_; }
  QScrollArea& scrollArea() { return *scroll_; }
  // The scroll position to open at, applied once, when the page is first
  // shown (clamped to the page).
  void restoreScroll(double offset);
  // The clock "Checked again at" reads (tests set a fixed one).
  void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

signals:
  // "Continue": sharing starts (the button is on only when it can).
  void continueRequested();
  // "Check again": every need is checked anew.
  void checkAgainRequested();
  // "Show Quandrel in the file manager".
  void showProgramRequested();
  // The page was scrolled to `offset` points from its top.
  void scrolled(double offset);
  // The person closed the window or pressed Escape.
  void dismissed();
  // The window became the active window.
  void activated();

protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  QWidget* buildPage();
  QWidget* buildNetworkRow();
  QWidget* buildBluetoothRow();
  QWidget* buildClosedLidRow();
  void renderNetwork(const WorkspaceState& state);
  void renderBluetooth(const WorkspaceState& state);
  void renderClosedLid(const WorkspaceState& state);
  void renderCheckedAt();
  void applyRestore();

  QLabel* heading_;
  QLabel* intro_;
  PermissionAccessRow* input_;
  PermissionAccessRow* screen_;
  QLabel* networkTitle_;
  QPushButton* networkHelp_;
  QLabel* networkStatus_;
  QLabel* networkCaption_;
  QLabel* stopped_;
  QLabel* copy_;
  QLabel* recovery_;
  QPushButton* checkAgain_;
  QLabel* checkedAt_;
  QPushButton* continue_;
  std::optional<double> restore_;
  bool restored_ = false;
  QScrollArea* scroll_ = nullptr;
  QLabel* symbol_;
  QLabel* bluetoothTitle_;
  QPushButton* bluetoothHelp_;
  QLabel* bluetoothStatus_;
  QLabel* bluetoothReadiness_;
  QWidget* closedLid_;
  QLabel* closedLidTitle_;
  QPushButton* closedLidHelp_;
  QLabel* closedLidStatus_;
  QLabel* closedLidCaption_;
  QPushButton* showProgram_;
  QLabel* programNotShown_;
  std::optional<WorkspaceState> state_;
  std::optional<QDateTime> checked_;
  std::optional<QString> notShownFolder_;
  std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTime(); };
};

// One required need's row: its title with "Why is this needed?", its status
// ("Checking…", "Ready" or "Needed", the first that applies) and, while it
// is not ready, a caption that says what is missing.
class PermissionAccessRow : public QWidget {
  Q_OBJECT

public:
  struct Values {
    bool ready = false;
    bool checking = false;
    // What is missing, in the interface language (shown while not ready).
    QString missing;
  };

  explicit PermissionAccessRow(PermissionSetupState::Step step, QWidget* parent = nullptr);
  void render(const Values& values);
  void retranslate();

  QLabel& status() { return *status_; }
  QLabel& missing() { return *missing_; }
  QPushButton& help() { return *help_; }

private:
  PermissionSetupState::Step step_;
  Values values_;
  QLabel* title_;
  QPushButton* help_;
  QLabel* status_;
  QLabel* missing_;
};

}  // namespace quandrel
