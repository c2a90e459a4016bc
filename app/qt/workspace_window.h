#pragma once

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QMainWindow>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/language_settings.h"
#include "app/workspace_state.h"

namespace quandrel {

// The workspace window (titled "Quandrel", 1080 by 760, at least 900 by
// 650). Until the workspace views join it shows the model's status lines,
// the paired devices with their connection state (and for each connected
// one a "Send Keyboard" button that hands this machine's keyboard to it for
// a while), the error text, the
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

  LanguageSettings& languageSettings() { return *language_; }
  QCheckBox& startAtLogin() { return *startAtLogin_; }

signals:
  // The user clicked "Start at login"; `on` is the value asked for. The
  // switch shows the model's value again at the next render.
  void startAtLoginToggled(bool on);
  // The user asked to send this machine's keyboard to connected `peer`.
  void keyboardControlRequested(const Uuid& peer);

private:
  // The status lines, in the order shown.
  enum Line { connection, pairing, pointer, files, clipboard, view, lineCount };
  // What the device list shows of each peer.
  struct DeviceRow {
    Uuid peer;
    std::string name;
    bool connected = false;
    bool operator==(const DeviceRow&) const = default;
  };
  using DeviceRows = std::vector<DeviceRow>;

  QWidget* buildStatus();
  QWidget* buildDevices();
  QWidget* buildStartAtLogin();
  void showDevices(const DeviceRows& rows);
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
};

}  // namespace quandrel
