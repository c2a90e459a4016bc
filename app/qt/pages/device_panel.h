#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "app/qt/pages/peer_text.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/qt/pages/workspace_view_input.h"
#include "app/qt/proximity_diagnostics_view.h"
#include "app/qt/shared_apps_view.h"

namespace quandrel {

// The selected paired computer's panel: its name and whether it is
// connected, and for a connected one "Send Keyboard" (this keyboard types
// there for a while) and its "Keep Awake" switch; for one whose screen
// hand-off watches Bluetooth proximity, that proximity's status and
// diagnostics; and its "Shared Apps" block. The inspector of the
// later window takes its place. Peer text is plain, cut text. GUI thread only.
class DevicePanel : public QGroupBox {
  Q_OBJECT

public:
  DevicePanel(WorkspaceActions& actions, QWidget* parent = nullptr);
  // Shows the paired computer `peer` as `input` has it.
  void render(const TrustedPeer& peer, const WorkspaceViewInput& input);
  void retranslate();

  // The peer's shared applications, shown while its application link is up.
  SharedAppsView& sharedApps() { return *sharedApps_; }
  const std::optional<Uuid>& peer() const { return peer_; }
  QPushButton& sendKeyboardButton() { return *sendKeyboard_; }
  QCheckBox& keepAwakeSwitch() { return *keepAwake_; }
  ProximityDiagnosticsView& proximityView() { return *proximity_; }
  QLabel& proximityStatus() { return *proximityStatus_; }
  QLabel& connectionLine() { return *connection_; }
  PeerTextLabel& name() { return *name_; }

private:
  WorkspaceActions& actions_;
  std::optional<Uuid> peer_;
  bool connected_ = false;
  PeerTextLabel* name_;
  QLabel* connection_;
  QLabel* issue_;
  QPushButton* sendKeyboard_;
  QCheckBox* keepAwake_;
  QWidget* proximityBlock_;
  QLabel* proximityStatus_;
  ProximityDiagnosticsView* proximity_;
  SharedAppsView* sharedApps_;
};

}  // namespace quandrel
