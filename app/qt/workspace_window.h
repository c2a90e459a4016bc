#pragma once

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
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
// the paired devices with their connection state, the error text and the
// language settings. Every text from the model or a peer is shown as plain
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

  LanguageSettings& languageSettings() { return *language_; }

private:
  // The status lines, in the order shown.
  enum Line { connection, pairing, pointer, files, clipboard, view, lineCount };
  // What the device list shows: each peer's name and whether it is connected.
  using DeviceRows = std::vector<std::pair<std::string, bool>>;

  QWidget* buildStatus();
  QWidget* buildDevices();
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
  DeviceRows shownDevices_;
};

}  // namespace quandrel
