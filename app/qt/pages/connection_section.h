#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/qt/pages/inspected_peer.h"
#include "app/qt/pages/setting_toggle.h"
#include "app/qt/pages/workspace_actions.h"

namespace quandrel {

// The inspector's "Connection", shown while the computer is not connected:
// the last connection problem, and a typed local IPv4 address to reach it
// by ("Connect" only for an address that is one). The typed text stays
// when another computer is shown. GUI thread only.
class ConnectionSection : public QGroupBox {
  Q_OBJECT

public:
  ConnectionSection(PairingActions& actions, QWidget* parent = nullptr);
  // `connectionIssue`: its last connection attempt failed.
  void render(const InspectedPeer& peer, bool connectionIssue);
  void retranslate();

  QLabel& issue() { return *issue_; }
  QLineEdit& address() { return *address_; }
  QPushButton& connectButton() { return *connect_; }

private:
  void refreshConnect();

  PairingActions& actions_;
  std::optional<Uuid> peer_;
  QLabel* issue_;
  QLineEdit* address_;
  QPushButton* connect_;
  ContextHelp* help_;
};

}  // namespace quandrel
