#pragma once

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QMainWindow>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/language_settings.h"
#include "app/qt/proximity_diagnostics_view.h"
#include "app/workspace_state.h"

namespace quandrel {

// The workspace window (titled "Quandrel", 1080 by 760, at least 900 by
// 650). Until the workspace views join it shows the model's status lines,
// the paired devices with their connection state (and for each connected
// one a "Send Keyboard" button that hands this machine's keyboard to it for
// a while and its "Keep Awake" switch, and for each whose screen hand-off watches Bluetooth proximity
// that proximity's status and diagnostics block), the error text, the
// language settings and the "Start at login" switch with its status line. Every text from the model or a peer is shown as plain
// text in a label of its own. Closing hides it; it is never released while
// the program runs. GUI thread only.
class WorkspaceWindow : public QMainWindow {
  Q_OBJECT

public:
  static constexpr QSize kSize{1080, 760};
  static constexpr QSize kMinimumSize{900, 650};

  WorkspaceWindow(AppLocalization& localization, UserDefaults& defaults, QWidget* parent = nullptr);

  // Shows `state`.
  void render(const WorkspaceState& state);
  // Retitles every fixed text in the active language.
  void retranslate();
  // Whether "Start at login" can be switched: only where the program is
  // installed. It is shown either way.
  void setStartAtLoginAvailable(bool available);

  // What a paired device's row shows of its Bluetooth proximity: the
  // model's one-line status and the diagnostics block.
  struct PeerProximity {
    ProximityStatus status = ProximityStatus::waiting;
    ProximityDiagnosticsContent diagnostics;
    friend bool operator==(const PeerProximity&, const PeerProximity&) = default;
  };
  // Shows the proximity block under the row of each paired device in
  // `proximity` (those whose screen hand-off watches Bluetooth proximity)
  // and none under the others. Called after `render` with the same peers.
  void renderProximity(const std::map<Uuid, PeerProximity>& proximity);
  // The proximity block of `peer`, while one is shown.
  ProximityDiagnosticsView* proximityView(const Uuid& peer) const;

  // The "Keep Awake" switch of a connected paired device: whether that
  // device is kept awake for this one, and whether the switch can be used
  // (not while its screen hand-off keeps it awake by itself).
  struct KeepAwakeSwitch {
    bool on = false;
    bool enabled = true;
    friend bool operator==(const KeepAwakeSwitch&, const KeepAwakeSwitch&) = default;
  };
  // Sets the switches of the connected devices in `switches`; called after
  // `render`. A switch shows the model's value again at each call, so a
  // click the model did not take is undone.
  void renderKeepAwake(const std::map<Uuid, KeepAwakeSwitch>& switches);
  // The "Keep Awake" switch of `peer`, while it is connected.
  QCheckBox* keepAwakeSwitch(const Uuid& peer) const;

  LanguageSettings& languageSettings() { return *language_; }
  QCheckBox& startAtLogin() { return *startAtLogin_; }

signals:
  // The user clicked "Start at login"; `on` is the value asked for. The
  // switch shows the model's value again at the next render.
  void startAtLoginToggled(bool on);
  // The user asked to send this machine's keyboard to connected `peer`.
  void keyboardControlRequested(const Uuid& peer);
  // The user clicked `peer`'s "Keep Awake" switch; `on` is the value asked for.
  void keepAwakeToggled(const Uuid& peer, bool on);
  // The user pressed "Calibrate nearby" or "Scan now" in `peer`'s proximity block.
  void proximityCalibrationRequested(const Uuid& peer);
  void proximityScanRequested(const Uuid& peer);

private:
  // The status lines, in the order shown.
  enum Line { connection, pairing, pointer, files, clipboard, view, lineCount };
  // What the device list shows of each peer.
  struct DeviceRow {
    Uuid peer;
    std::string name;
    bool connected = false;
    // The row has a proximity block.
    bool proximity = false;
    bool operator==(const DeviceRow&) const = default;
  };
  using DeviceRows = std::vector<DeviceRow>;

  QWidget* buildStatus();
  QWidget* buildDevices();
  QWidget* buildStartAtLogin();
  void showDevices(const DeviceRows& rows);
  struct ProximityBlock {
    QLabel* status;
    ProximityDiagnosticsView* view;
  };
  void addProximityBlock(const DeviceRow& row, int line);
  void fillProximityBlock(const Uuid& peer, const ProximityBlock& block);
  void addKeepAwakeSwitch(const DeviceRow& row, int line);
  void showKeepAwake(const Uuid& peer, QCheckBox& toggle) const;
  void showLines(const WorkspaceState& state);

  QGroupBox* statusGroup_;
  std::array<QLabel*, lineCount> lineTitles_{};
  std::array<QLabel*, lineCount> lineValues_{};
  QLabel* error_;
  QGroupBox* devicesGroup_;
  QGridLayout* devices_;
  QGroupBox* settingsGroup_;
  LanguageSettings* language_;
  QCheckBox* startAtLogin_;
  QLabel* startAtLoginHelp_;
  QLabel* startAtLoginStatus_;
  DeviceRows shownDevices_;
  // What the last renderProximity gave, and the blocks shown (owned by the
  // device grid).
  std::map<Uuid, PeerProximity> proximity_;
  std::map<Uuid, ProximityBlock> proximityBlocks_;
  // What the last renderKeepAwake gave, and the switches shown (owned by
  // the device grid).
  std::map<Uuid, KeepAwakeSwitch> keepAwake_;
  std::map<Uuid, QCheckBox*> keepAwakeSwitches_;
};

}  // namespace quandrel
