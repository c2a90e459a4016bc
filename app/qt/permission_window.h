#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "app/workspace_state.h"

class QScrollArea;

namespace quandrel {

class PermissionAccessRow;

// The permission window (titled "Quandrel", 640 by 700, not resizable): the
// set-up page of the grants sharing needs. One row per required step
// (Accessibility, standing for the three input grants, and Screen
// Recording), the local network row, the optional Bluetooth row with its
// readiness line, the optional closed-lid row (where closed-lid protection
// exists), the texts about the program's copy with "Show Quandrel in the
// file manager", the recovery hint, and Refresh and Continue. The page
// opens at the scroll position it is given once (`restoreScroll`) and
// reports each later position, as the distance scrolled from the top. It draws the model's published permission state
// and writes nothing itself: every button is a signal the shell turns into one model operation. Made hidden; the shell
// shows it while the model presents the set-up. GUI thread only.
class PermissionWindow : public QWidget {
  Q_OBJECT

public:
  static constexpr QSize kSize{640, 700};

  explicit PermissionWindow(QWidget* parent = nullptr);

  void render(const WorkspaceState& state);
  void retranslate();

  // For the shell's tests.
  PermissionAccessRow& row(PermissionSetupState::Step step);
  QPushButton& networkRequestButton() { return *networkRequest_; }
  QPushButton& networkSettingsButton() { return *networkSettings_; }
  QLabel& networkStatus() { return *networkStatus_; }
  QLabel& recovery() { return *recovery_; }
  QPushButton& refreshButton() { return *refresh_; }
  QPushButton& continueButton() { return *continue_; }
  QPushButton& bluetoothButton() { return *bluetoothButton_; }
  QLabel& bluetoothStatus() { return *bluetoothStatus_; }
  QLabel& bluetoothReadiness() { return *bluetoothReadiness_; }
  QWidget& closedLidRow() { return *closedLid_; }
  QLabel& closedLidStatus() { return *closedLidStatus_; }
  QPushButton& closedLidAllowButton() { return *closedLidAllow_; }
  QPushButton& showProgramButton() { return *showProgram_; }
  QScrollArea& scrollArea() { return *scroll_; }
  // The scroll position to open at, applied once, when the page is first
  // shown (clamped to the page).
  void restoreScroll(double offset);

signals:
  // A required step's row button.
  void stepRequested(PermissionSetupState::Step step);
  void continueRequested();
  void refreshRequested();
  // The local network row's Request Access and Open Settings.
  void networkAccessRequested();
  void networkSettingsRequested();
  // The Bluetooth row's Request Access (while the system has not been asked)
  // and Open Settings.
  void bluetoothAccessRequested();
  void bluetoothSettingsRequested();
  // The closed-lid row's "Allow…".
  void closedLidAllowRequested();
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
  void applyRestore();

  QLabel* heading_;
  QLabel* intro_;
  PermissionAccessRow* accessibility_;
  QLabel* guidance_;
  PermissionAccessRow* screen_;
  QLabel* networkTitle_;
  QPushButton* networkHelp_;
  QLabel* networkStatus_;
  QPushButton* networkRequest_;
  QPushButton* networkSettings_;
  QLabel* stopped_;
  QLabel* missing_;
  QLabel* recovery_;
  QPushButton* refresh_;
  QPushButton* continue_;
  bool bluetoothAsks_ = false;
  std::optional<double> restore_;
  bool restored_ = false;
  QScrollArea* scroll_ = nullptr;
  QLabel* symbol_;
  QLabel* bluetoothTitle_;
  QPushButton* bluetoothHelp_;
  QLabel* bluetoothStatus_;
  QPushButton* bluetoothButton_;
  QLabel* bluetoothReadiness_;
  QWidget* closedLid_;
  QLabel* closedLidTitle_;
  QPushButton* closedLidHelp_;
  QLabel* closedLidStatus_;
  QPushButton* closedLidAllow_;
  QLabel* closedLidCaption_;
  QPushButton* showProgram_;
};

// One required grant's row: its title with "Why is this needed?", its
// status ("Checking…", "Restart required", "Ready" or "Needed", the first
// that applies) and one button, "Request Access" until the step was asked
// for once or granted, "Open Settings" afterwards.
class PermissionAccessRow : public QWidget {
  Q_OBJECT

public:
  struct Values {
    bool ready = false;
    bool checking = false;
    bool restartRequired = false;
    bool requestAccess = true;
  };

  explicit PermissionAccessRow(PermissionSetupState::Step step, QWidget* parent = nullptr);
  void render(const Values& values);
  void retranslate();

  QLabel& status() { return *status_; }
  QPushButton& button() { return *button_; }
  QPushButton& help() { return *help_; }

signals:
  void pressed();

private:
  PermissionSetupState::Step step_;
  Values values_;
  QLabel* title_;
  QPushButton* help_;
  QLabel* status_;
  QPushButton* button_;
};

}  // namespace quandrel
