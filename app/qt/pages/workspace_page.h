#pragma once

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <map>

#include "app/qt/pages/arrangement_editor.h"
#include "app/qt/pages/device_panel.h"
#include "app/qt/pages/this_computer_box.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/qt/pages/workspace_view_state.h"
#include "runtime/uuid.h"

namespace quandrel {

// What the workspace page shows: the arrangement grid, whether this
// computer's displays sit in several rows (a taller editor) and are several
// (the display hint), whether a program opens the display settings,
// whether any computer is paired, each paired computer's inspector (the
// window's selection picks one) and this computer's box.
struct WorkspacePageInput {
  ArrangementGrid grid;
  bool displaysInSeveralRows = false;
  bool severalDisplays = false;
  bool displaySettingsAvailable = false;
  std::map<Uuid, DevicePanelInput> peers;
  ThisComputerInput thisComputer;
};

// The page of the sidebar's "Workspace" section: its title with "Start
// Pairing"; the slot of the display arrangement editor (named
// "arrangementEditor"), where the person places the paired computers around
// this one and chooses one; a hint about this computer's displays when it
// has several; and the panel of the selection: the chosen paired computer's
// panel, this computer's box, or a placeholder. It keeps no state: the
// selection is the window's (WorkspaceViewState), every control calls one
// action. GUI thread only.
class WorkspacePage : public QScrollArea {
  Q_OBJECT

public:
  // The arrangement editor's height: rows of displays above or below this
  // computer's main one need the taller one.
  static constexpr int kEditorHeight = 330;
  static constexpr int kTallEditorHeight = 430;

  // Hands the editor and the panels the actions of their features.
  WorkspacePage(const WorkspaceActions& actions, QWidget* parent = nullptr);
  void render(const WorkspacePageInput& input, const WorkspaceViewState& view);
  void retranslate();

  QPushButton& startPairingButton() { return *startPairing_; }
  ArrangementEditor& arrangementEditor() { return *arrangement_; }
  ThisComputerBox& thisComputerBox() { return *thisComputer_; }
  DevicePanel& devicePanel() { return *device_; }
  QLabel& placeholder() { return *placeholder_; }
  QWidget& displayHint() { return *displayHint_; }

signals:
  // "Start Pairing".
  void startPairingRequested();
  // The person chose in the arrangement editor.
  void peerSelected(const Uuid& peer);
  void thisComputerSelected();
  void selectionCleared();

private:
  QWidget* buildTitleRow();
  QWidget* buildDisplayHint();

  // The display hint's.
  ArrangementActions& actions_;
  bool hasPeers_ = false;
  QLabel* title_;
  QLabel* subtitle_;
  QPushButton* startPairing_;
  ArrangementEditor* arrangement_;
  QWidget* displayHint_;
  QLabel* displayHintText_;
  QPushButton* displaySettings_;
  ThisComputerBox* thisComputer_;
  DevicePanel* device_;
  QLabel* placeholder_;
};

}  // namespace quandrel
