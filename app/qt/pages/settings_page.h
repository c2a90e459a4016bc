#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <array>

#include "app/qt/language_settings.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/qt/pages/workspace_view_input.h"

namespace quandrel {

// The page of the sidebar's "Settings" section: "Start Pairing…", the
// workspace's status lines (connection, pairing, pointer, files, clipboard,
// screen view), the interface language, and "Start at login" with its
// status line. The settings page of a later window takes its place. Model
// text is shown as plain text. GUI thread only.
class SettingsPage : public QScrollArea {
  Q_OBJECT

public:
  SettingsPage(WorkspaceActions& actions, AppLocalization& localization, UserDefaults& defaults,
               QWidget* parent = nullptr);
  void render(const WorkspaceViewInput& input);
  void retranslate();

  LanguageSettings& languageSettings() { return *language_; }
  QCheckBox& startAtLogin() { return *startAtLogin_; }
  QPushButton& startPairingButton() { return *startPairing_; }

signals:
  // "Start Pairing…".
  void startPairingRequested();

private:
  // The status lines, in the order shown.
  enum Line { connection, pairing, pointer, files, clipboard, view, lineCount };
  QWidget* buildStatus();
  QWidget* buildStartAtLogin();

  WorkspaceActions& actions_;
  QPushButton* startPairing_;
  QGroupBox* statusGroup_;
  std::array<QLabel*, lineCount> lineTitles_{};
  std::array<QLabel*, lineCount> lineValues_{};
  QGroupBox* settingsGroup_;
  LanguageSettings* language_;
  QCheckBox* startAtLogin_;
  QLabel* startAtLoginHelp_;
  QLabel* startAtLoginStatus_;
};

}  // namespace quandrel
