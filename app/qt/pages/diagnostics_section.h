#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "app/qt/pages/setting_controls.h"
#include "app/qt/pages/workspace_actions.h"
#include "runtime/uuid.h"

namespace quandrel {

// One paired computer in the diagnostics list.
struct DiagnosticPeerStatus {
  Uuid id;
  std::string name;
  // Its reports arrive here.
  bool reporting = false;
  // This computer asks it for reports.
  bool selected = false;
  // Its control lane is up and its access record grants control.
  bool canControl = false;
};

// What the diagnostics section shows: whether diagnostics run, whether this
// computer switched them on, and each paired computer's row while they run.
struct DiagnosticsSectionInput {
  bool enabled = false;
  bool locallyEnabled = false;
  std::vector<DiagnosticPeerStatus> peers;
};

// The settings page's "Diagnostics": the switch that runs diagnostics for
// 30 minutes with the privacy promise, a note while only another computer's
// request runs them, while on one row per paired computer with whether its
// reports arrive and a check box that asks it for them (only for one that
// can be asked, and not while another computer's request runs them), and
// "Open diagnostic logs". GUI thread only.
class DiagnosticsSection : public QGroupBox {
  Q_OBJECT

public:
  DiagnosticsSection(DiagnosticsActions& actions, QWidget* parent = nullptr);
  void render(const DiagnosticsSectionInput& input);
  void retranslate();

  QCheckBox& enabledSwitch() { return *enabled_; }
  QLabel& remoteNote() { return *remote_; }
  QPushButton& openLogsButton() { return *openLogs_; }
  // A paired computer's row: its status and its check box; none while off.
  SymbolLabel* peerStatus(const Uuid& peer) const;
  QCheckBox* peerCheckBox(const Uuid& peer) const;

private:
  struct PeerRow {
    QWidget* box;
    QLabel* name;
    SymbolLabel* status;
    QCheckBox* selected;
  };

  DiagnosticsActions& actions_;
  std::vector<DiagnosticPeerStatus> peers_;
  bool remotelyEnabled_ = false;
  QLabel* title_;
  QCheckBox* enabled_;
  QLabel* promise_;
  QLabel* remote_;
  QVBoxLayout* rows_;
  std::map<Uuid, PeerRow> peerRows_;
  QPushButton* openLogs_;
};

}  // namespace quandrel
