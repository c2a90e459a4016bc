#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "app/qt/pages/inspected_peer.h"
#include "app/qt/pages/peer_text.h"
#include "app/qt/pages/setting_controls.h"
#include "app/qt/pages/workspace_actions.h"

class QFrame;

namespace quandrel {

// The inspector's header: the computer's name with its rename popup, its
// connection badge, "Forget" (at once, no confirmation; `forgotten` tells
// the page to drop the selection) and "Reset settings…" with its
// confirmation. The rename popup and the confirmation belong to the
// computer they were opened for: showing another one closes them.
// GUI thread only.
class InspectorHeader : public QWidget {
  Q_OBJECT

public:
  // Renaming and resetting are the kernel's, forgetting the pairing's.
  struct Actions {
    WorkspaceSettingsActions& settings;
    PairingActions& pairing;
  };

  InspectorHeader(Actions actions, QWidget* parent = nullptr);
  void render(const InspectedPeer& peer, const QString& placement);
  void retranslate();

  PeerTextLabel& name() { return *name_; }
  QToolButton& renameButton() { return *rename_; }
  PeerStatusBadge& badge() { return *badge_; }
  QPushButton& forgetButton() { return *forget_; }
  QPushButton& resetButton() { return *reset_; }
  QFrame* renamePopup() const { return popup_; }
  QMessageBox* resetConfirmation() const { return confirmation_; }

signals:
  void forgotten();

private:
  void openRename();
  void confirmReset();
  void closeTransients();

  Actions actions_;
  std::optional<Uuid> peer_;
  std::string name_text_;
  PeerTextLabel* name_;
  QToolButton* rename_;
  PeerStatusBadge* badge_;
  QPushButton* forget_;
  QPushButton* reset_;
  QPointer<QFrame> popup_;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace quandrel
