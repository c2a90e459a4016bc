#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "app/workspace_state.h"

namespace quandrel {

class PermissionAccessRow;

// The permission window (titled "Quandrel", 640 by 700, not resizable): the
// set-up page of the grants sharing needs. One row per required step
// (Accessibility, standing for the three input grants, and Screen
// Recording), the local network row, the recovery hint, and Refresh and
// Continue. It draws the model's published permission state and writes
// nothing itself: every button is a signal the shell turns into one model
// operation. Made hidden; the shell shows it while the model presents the
// set-up. GUI thread only.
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

signals:
  // A required step's row button.
  void stepRequested(PermissionSetupState::Step step);
  void continueRequested();
  void refreshRequested();
  // The local network row's Request Access and Open Settings.
  void networkAccessRequested();
  void networkSettingsRequested();
  // The person closed the window or pressed Escape.
  void dismissed();
  // The window became the active window.
  void activated();

protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  QWidget* buildPage();
  QWidget* buildNetworkRow();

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
