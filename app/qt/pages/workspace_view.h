#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <optional>

#include "app/qt/language_settings.h"
#include "app/qt/pages/pairing_sheet.h"
#include "app/qt/pages/settings_page.h"
#include "app/qt/pages/sidebar.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/qt/pages/workspace_page.h"
#include "app/qt/pages/workspace_view_state.h"
#include "app/workspace_alert.h"
#include "runtime/uuid.h"

namespace quandrel {

// What the window is rendered from and keeps between renders: each page's
// and the sheet's slice, and its own few values (the running state, the
// model's first-pairing request, the finished pairing and the computer it
// paired, the model's error, the section a relaunch carried).
struct WorkspaceWindowInput {
  WorkspacePageInput workspace;
  SettingsPageInput settings;
  PairingSheetInput sheet;
  bool listening = false;
  bool firstPairingRequested = false;
  bool pairingFinished = false;
  std::optional<Uuid> pairedComputer;
  std::optional<WorkspaceAlert> error;
  std::string savedSection;
};

// The workspace window's content: the sidebar beside the page of the chosen
// section, the add-device sheet (a window-modal dialog over the window) and
// the alert of the model's error. It owns the window's own state
// (WorkspaceViewState) for as long as it lives and reads everything else
// from each render; every action is one call of its features' actions (WorkspaceActions), and
// each page is handed the actions of the features it shows.
//
// On its first render while shown it opens the section a relaunch carried,
// and the first-pairing flow when the model asks for it. Later renders react
// to changes only: the model's first-pairing request (opens the sheet in
// first-pairing mode unless it is already open, in which case the request
// waits), a finished pairing (the sheet's confirmation page, and the new
// computer selected), and the model's error (the alert, once per error;
// dismissing it clears the error). GUI thread only.
class WorkspaceView : public QWidget {
  Q_OBJECT

public:
  static constexpr QSize kMinimumSize{900, 650};

  WorkspaceView(const WorkspaceActions& actions, AppLocalization& localization, UserDefaults& defaults,
                QWidget* parent = nullptr);
  ~WorkspaceView() override;

  // Keeps `input` until the next render.
  void render(const WorkspaceWindowInput& input);
  void retranslate();

  const WorkspaceViewState& state() const { return state_; }
  WorkspaceSidebar& sidebar() { return *sidebar_; }
  WorkspacePage& workspacePage() { return *workspacePage_; }
  SettingsPage& settingsPage() { return *settingsPage_; }
  PairingSheet& sheet() { return *sheet_; }
  // The alert while one is shown.
  QMessageBox* alert() const { return alert_; }
  // A sheet of this window is in front.
  bool sheetShown() const;

  // Shows `section` (as the sidebar does).
  void showSection(WorkspaceSection section);
  // "Start Pairing": the sheet in manual mode.
  void startPairing();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void appear();
  void openFirstPairingIfRequested();
  void selectPeer(const std::optional<Uuid>& peer, bool thisComputer);
  void showAlert();
  void renderPages();

  WorkspaceActions actions_;
  WorkspaceViewState state_;
  std::optional<WorkspaceWindowInput> input_;
  bool appeared_ = false;
  // The values the change handlers compare with.
  bool firstPairingRequested_ = false;
  bool pairingFinished_ = false;
  WorkspaceSidebar* sidebar_;
  QStackedWidget* pages_;
  WorkspacePage* workspacePage_;
  SettingsPage* settingsPage_;
  PairingSheet* sheet_;
  QPointer<QMessageBox> alert_;
};

}  // namespace quandrel
