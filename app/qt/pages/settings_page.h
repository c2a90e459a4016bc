#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTime>
#include <array>
#include <optional>

#include "app/qt/language_settings.h"
#include "app/qt/pages/diagnostics_section.h"
#include "app/qt/pages/setting_toggle.h"
#include "app/qt/pages/updates_section.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/status/clipboard_status.h"
#include "app/status/files_status.h"
#include "app/status/login_status.h"
#include "app/status/permissions_status.h"
#include "app/status/pointer_status.h"
#include "app/status/screen_view_status.h"
#include "app/workspace_texts.h"
#include "engine/pairing/pairing_status.h"
#include "engine/wire/records/workspace_dock_behavior.h"

namespace quandrel {

// What the settings page shows: its two sections' slices, the workspace's
// switches and saved choices, and its status lines.
struct SettingsPageInput {
  UpdatesSectionInput updates;
  DiagnosticsSectionInput diagnostics;
  bool listening = false;
  bool pointerPaused = false;
  bool startsAtLogin = false;
  // "Start at login" can be switched (the program runs installed).
  bool startAtLoginAvailable = false;
  LoginStatus loginStatus = LoginStatus::awaitingInstallation;
  PermissionStatus permissionStatus = PermissionStatus::unchecked;
  WorkspaceDockBehavior dockBehavior = WorkspaceDockBehavior::whileWindowOpen;
  bool showsTrayIcon = true;
  bool blocksIncomingControl = false;
  ConnectionStatus connectionStatus{WorkspaceStatus::stopped};
  PairingStatus pairingStatus = PairingStatus::openBoth;
  PointerStatusLine pointerStatus{PointerStatus::stopped};
  FilesStatusLine filesStatus{FilesStatus::stopped};
  ClipboardStatusLine clipboardStatus{ClipboardFeatureStatus::stopped};
  ScreenViewStatus viewStatus = ScreenViewText::stopped;
};

// The page of the sidebar's "Settings" section, top to bottom: the title,
// the interface language, updates, "Connection" (Quandrel active, start at
// login, "Start Pairing…"), "Permissions", "Taskbar & tray" (whether the
// workspace window is listed on the taskbar, the tray icon), "Safety" (the
// block of incoming control, pausing hand-off), diagnostics, and the
// workspace's status lines. Every control shows the model's value on each
// render and acts through one action; model text is plain text. GUI thread
// only.
class SettingsPage : public QScrollArea {
  Q_OBJECT

public:
  // The choices of the taskbar picker, in the order shown.
  static constexpr std::array<WorkspaceDockBehavior, 3> kTaskbarChoices{
      WorkspaceDockBehavior::always, WorkspaceDockBehavior::whileWindowOpen, WorkspaceDockBehavior::hidden};

  SettingsPage(const WorkspaceActions& actions, AppLocalization& localization, UserDefaults& defaults,
               QWidget* parent = nullptr);
  void render(const SettingsPageInput& input);
  void retranslate();

  LanguageSettings& languageSettings() { return *language_; }
  UpdatesSection& updates() { return *updates_; }
  SettingToggle& activeToggle() { return *active_; }
  QLabel& connectionStatus() { return *connectionStatus_; }
  SettingToggle& startAtLogin() { return *startAtLogin_; }
  QPushButton& startPairingButton() { return *startPairing_; }
  QLabel& permissionStatus() { return *permissionStatus_; }
  QPushButton& refreshPermissionsButton() { return *refreshPermissions_; }
  QLabel& permissionChecked() { return *permissionChecked_; }
  QPushButton& setUpPermissionsButton() { return *setUpPermissions_; }
  QComboBox& taskbarPicker() { return *taskbar_; }
  SettingToggle& trayToggle() { return *tray_; }
  SettingToggle& blockToggle() { return *block_; }
  QPushButton& pauseButton() { return *pause_; }
  DiagnosticsSection& diagnostics() { return *diagnostics_; }

signals:
  // "Start Pairing…".
  void startPairingRequested();

private:
  void showPermissionChecked();
  // The status lines, in the order shown.
  enum Line { connection, pairing, pointer, files, clipboard, view, lineCount };
  QWidget* buildConnection();
  QWidget* buildPermissions();
  QWidget* buildTaskbar();
  QWidget* buildSafety();
  QWidget* buildStatus();

  // The master switches', the login's and the permissions'.
  WorkspaceSettingsActions& settings_;
  LoginActions& login_;
  PermissionsActions& permissions_;
  bool paused_ = false;
  QLabel* title_;
  LanguageSettings* language_;
  UpdatesSection* updates_;
  QGroupBox* connectionGroup_ = nullptr;
  SettingToggle* active_ = nullptr;
  QLabel* connectionStatus_ = nullptr;
  SettingToggle* startAtLogin_ = nullptr;
  QLabel* startAtLoginStatus_ = nullptr;
  QPushButton* startPairing_ = nullptr;
  QGroupBox* permissionsGroup_ = nullptr;
  QLabel* permissionStatus_ = nullptr;
  QLabel* permissionCaption_ = nullptr;
  QPushButton* refreshPermissions_ = nullptr;
  QLabel* permissionChecked_ = nullptr;
  std::optional<QTime> permissionCheckedAt_;
  QPushButton* setUpPermissions_ = nullptr;
  QGroupBox* taskbarGroup_ = nullptr;
  QLabel* taskbarTitle_ = nullptr;
  QComboBox* taskbar_ = nullptr;
  SettingToggle* tray_ = nullptr;
  QLabel* taskbarCaption_ = nullptr;
  QGroupBox* safetyGroup_ = nullptr;
  SettingToggle* block_ = nullptr;
  QPushButton* pause_ = nullptr;
  QLabel* emergency_ = nullptr;
  DiagnosticsSection* diagnostics_;
  QGroupBox* statusGroup_ = nullptr;
  std::array<QLabel*, lineCount> lineTitles_{};
  std::array<QLabel*, lineCount> lineValues_{};
};

}  // namespace quandrel
