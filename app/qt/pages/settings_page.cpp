#include "app/qt/pages/settings_page.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/qt/pages/page_text.h"
#include "app/qt/pages/setting_controls.h"
#include "app/qt/texts/clipboard_texts.h"
#include "app/qt/texts/files_texts.h"
#include "app/qt/texts/login_texts.h"
#include "app/qt/texts/pairing_texts.h"
#include "app/qt/texts/permissions_texts.h"
#include "app/qt/texts/pointer_texts.h"
#include "app/qt/texts/screen_view_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/texts/workspace_texts.h"
#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kSettingsComment = "Settings page";
constexpr TextKey kSettingsTitle = "Settings";
constexpr TextKey kSettingsConnectionTitle = "Connection";
constexpr TextKey kSettingsActive = "Quandrel active";
constexpr TextKey kSettingsActiveHelp =
    "Paired computers reconnect automatically after app restart or a network interruption.";
constexpr TextKey kSettingsStartAtLogin = "Start at login";
constexpr TextKey kSettingsStartAtLoginHelp = "Start Quandrel when you sign in to this computer.";
constexpr TextKey kSettingsStartPairingEllipsis = "Start Pairing\u2026";
constexpr TextKey kSettingsPermissionsTitle = "Permissions";
constexpr TextKey kSettingsPermissionsCaption =
    "Input access enables pointer and keyboard handoff. Screen capture is used only when sharing a screen.";
constexpr TextKey kSettingsRefresh = "Check again";
constexpr TextKey kSettingsCheckedAt = "Checked again at %@.";
constexpr TextKey kSettingsSetUpPermissions = "Set Up Permissions";
constexpr TextKey kSettingsTaskbarTitle = "Taskbar & tray";
constexpr TextKey kSettingsShowInTaskbar = "Show Quandrel in the taskbar";
constexpr std::array<TextKey, 3> kSettingsTaskbarLabels{"Always", "While the workspace window is open", "Never"};
constexpr TextKey kSettingsShowInTray = "Show in tray";
constexpr TextKey kSettingsShowInTrayHelp =
    "Open your workspace from the tray. If both icons are hidden, reopen Quandrel from your applications menu.";
constexpr TextKey kSettingsTaskbarCaption =
    "Closing the workspace window keeps Quandrel running: with Always it stays in the taskbar, minimized, otherwise "
    "it leaves the taskbar until it is opened again. Quit Quandrel stops sharing. Reopen the app to return to this "
    "window.";
constexpr TextKey kSettingsSafetyTitle = "Safety";
constexpr TextKey kSettingsBlockTitle = "Block control of this computer from all other computers";
constexpr TextKey kSettingsBlockHelp =
    "Immediately stops incoming pointer, keyboard and shared-app control, Keep Awake requests and remote updates. "
    "Your individual permissions are kept. You can still control other computers; screen viewing and "
    "clipboard/files have their own permissions.";
constexpr TextKey kSettingsPausePointer = "Pause Pointer Handoff";
constexpr TextKey kSettingsResumePointer = "Resume Pointer Handoff";
constexpr TextKey kSettingsEmergency =
    "Emergency return: Ctrl+Alt+Super+Escape. Pausing does not remove paired computers or your layout.";
constexpr TextKey kSettingsStatusTitle = "Status";
// The titles of the status lines, in Line order.
constexpr std::array<TextKey, 6> kSettingsStatusLineTitles{"Connection", "Pairing",   "Pointer",
                                                           "Files",      "Clipboard", "Screen view"};

QString settingsText(TextKey english, const std::vector<std::string>& values = {}) {
  return pageText(english, kSettingsComment, values);
}

// A group's title: an "&" shows as itself, not as a shortcut mark.
QString groupTitle(TextKey english) { return settingsText(english).replace(u'&', QStringLiteral("&&")); }

QGroupBox* settingsGroup(QVBoxLayout*& column, int spacing) {
  auto* group = new QGroupBox;
  column = new QVBoxLayout(group);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(spacing);
  return group;
}

}  // namespace

SettingsPage::SettingsPage(const WorkspaceActions& actions, AppLocalization& localization, UserDefaults& defaults,
                           QWidget* parent)
    : QScrollArea(parent),
      settings_(actions.settings),
      login_(actions.login),
      permissions_(actions.permissions),
      title_(pageTitleLabel()),
      language_(new LanguageSettings(localization, defaults)),
      updates_(new UpdatesSection(actions.updates)),
      diagnostics_(new DiagnosticsSection(actions.diagnostics)) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(18);
  column->addWidget(title_);
  column->addWidget(language_);
  column->addWidget(updates_);
  column->addWidget(buildConnection());
  column->addWidget(buildPermissions());
  column->addWidget(buildTaskbar());
  column->addWidget(buildSafety());
  column->addWidget(diagnostics_);
  column->addWidget(buildStatus());
  column->addStretch(1);
  setWidget(page);
  retranslate();
}

QWidget* SettingsPage::buildConnection() {
  QVBoxLayout* column = nullptr;
  connectionGroup_ = settingsGroup(column, 12);
  active_ = new SettingToggle;
  connectionStatus_ = captionLabel();
  startAtLogin_ = new SettingToggle;
  startAtLoginStatus_ = captionLabel();
  startPairing_ = new QPushButton;
  column->addWidget(active_);
  column->addWidget(connectionStatus_);
  column->addWidget(startAtLogin_);
  column->addWidget(startAtLoginStatus_);
  column->addWidget(startPairing_, 0, Qt::AlignLeft);
  connect(active_, &SettingToggle::toggled, this, [this](bool on) { settings_.setListening(on); });
  connect(startAtLogin_, &SettingToggle::toggled, this, [this](bool on) { login_.setStartAtLogin(on); });
  connect(startPairing_, &QPushButton::clicked, this, &SettingsPage::startPairingRequested);
  return connectionGroup_;
}

QWidget* SettingsPage::buildPermissions() {
  QVBoxLayout* column = nullptr;
  permissionsGroup_ = settingsGroup(column, 12);
  permissionStatus_ = new QLabel;
  permissionStatus_->setTextFormat(Qt::PlainText);
  permissionStatus_->setWordWrap(true);
  permissionCaption_ = captionLabel();
  refreshPermissions_ = new QPushButton;
  setUpPermissions_ = new QPushButton;
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(refreshPermissions_);
  buttons->addWidget(setUpPermissions_);
  buttons->addStretch(1);
  permissionChecked_ = captionLabel();
  permissionChecked_->hide();
  column->addWidget(permissionStatus_);
  column->addWidget(permissionCaption_);
  column->addLayout(buttons);
  column->addWidget(permissionChecked_);
  // The check's outcome is the status line; when it came is said too, so a
  // check that changed nothing is seen to have run.
  connect(refreshPermissions_, &QPushButton::clicked, this, [this] {
    permissions_.recheckPermissions();
    permissionCheckedAt_ = QTime::currentTime();
    showPermissionChecked();
  });
  connect(setUpPermissions_, &QPushButton::clicked, this, [this] { permissions_.presentPermissionSetup(); });
  return permissionsGroup_;
}

void SettingsPage::showPermissionChecked() {
  if (!permissionCheckedAt_) return;
  permissionChecked_->setText(settingsText(kSettingsCheckedAt, {clockText(*permissionCheckedAt_)}));
  permissionChecked_->show();
}

QWidget* SettingsPage::buildTaskbar() {
  QVBoxLayout* column = nullptr;
  taskbarGroup_ = settingsGroup(column, 12);
  auto* line = new QHBoxLayout;
  line->setSpacing(16);
  taskbarTitle_ = new QLabel;
  taskbar_ = new QComboBox;
  taskbar_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (std::size_t i = 0; i < kTaskbarChoices.size(); ++i) taskbar_->addItem({});
  line->addWidget(taskbarTitle_);
  line->addStretch(1);
  line->addWidget(taskbar_);
  tray_ = new SettingToggle;
  taskbarCaption_ = captionLabel();
  column->addLayout(line);
  column->addWidget(tray_);
  column->addWidget(taskbarCaption_);
  connect(taskbar_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) settings_.setDockBehavior(kTaskbarChoices[static_cast<std::size_t>(index)]);
  });
  connect(tray_, &SettingToggle::toggled, this, [this](bool on) { settings_.setShowsMenuBarIcon(on); });
  return taskbarGroup_;
}

QWidget* SettingsPage::buildSafety() {
  QVBoxLayout* column = nullptr;
  safetyGroup_ = settingsGroup(column, 10);
  block_ = new SettingToggle;
  pause_ = new QPushButton;
  emergency_ = captionLabel();
  column->addWidget(block_);
  column->addWidget(pause_, 0, Qt::AlignLeft);
  column->addWidget(emergency_);
  connect(block_, &SettingToggle::toggled, this, [this](bool on) { settings_.setBlocksIncomingControl(on); });
  connect(pause_, &QPushButton::clicked, this, [this] { settings_.setPointerPaused(!paused_); });
  return safetyGroup_;
}

QWidget* SettingsPage::buildStatus() {
  statusGroup_ = new QGroupBox;
  auto* form = new QFormLayout(statusGroup_);
  // Longer titles ("Bildschirmansicht") keep a gap before their value.
  form->setHorizontalSpacing(12);
  for (std::size_t line = 0; line < lineCount; ++line) {
    lineTitles_[line] = new QLabel;
    lineValues_[line] = plainTextLabel();
    form->addRow(lineTitles_[line], lineValues_[line]);
  }
  return statusGroup_;
}

void SettingsPage::render(const SettingsPageInput& input) {
  updates_->render(input.updates);
  active_->render(input.listening);
  connectionStatus_->setText(text(input.connectionStatus));
  startAtLogin_->render(input.startsAtLogin, input.startAtLoginAvailable);
  startAtLoginStatus_->setText(catalogueText(english(input.loginStatus)));
  permissionStatus_->setText(catalogueText(english(input.permissionStatus)));
  {
    const QSignalBlocker quiet(taskbar_);
    for (std::size_t i = 0; i < kTaskbarChoices.size(); ++i) {
      if (kTaskbarChoices[i] == input.dockBehavior) taskbar_->setCurrentIndex(static_cast<int>(i));
    }
  }
  tray_->render(input.showsTrayIcon);
  block_->render(input.blocksIncomingControl);
  paused_ = input.pointerPaused;
  pause_->setText(settingsText(paused_ ? kSettingsResumePointer : kSettingsPausePointer));
  diagnostics_->render(input.diagnostics);
  lineValues_[connection]->setText(text(input.connectionStatus));
  lineValues_[pairing]->setText(catalogueText(english(input.pairingStatus)));
  lineValues_[pointer]->setText(text(input.pointerStatus));
  lineValues_[files]->setText(text(input.filesStatus));
  lineValues_[clipboard]->setText(text(input.clipboardStatus));
  lineValues_[view]->setText(text(input.viewStatus));
}

void SettingsPage::retranslate() {
  title_->setText(settingsText(kSettingsTitle));
  language_->retranslate();
  updates_->retranslate();
  connectionGroup_->setTitle(groupTitle(kSettingsConnectionTitle));
  active_->setTexts(settingsText(kSettingsActive), settingsText(kSettingsActiveHelp));
  startAtLogin_->setTexts(settingsText(kSettingsStartAtLogin), settingsText(kSettingsStartAtLoginHelp));
  startPairing_->setText(settingsText(kSettingsStartPairingEllipsis));
  permissionsGroup_->setTitle(groupTitle(kSettingsPermissionsTitle));
  permissionCaption_->setText(settingsText(kSettingsPermissionsCaption));
  refreshPermissions_->setText(settingsText(kSettingsRefresh));
  showPermissionChecked();
  setUpPermissions_->setText(settingsText(kSettingsSetUpPermissions));
  taskbarGroup_->setTitle(groupTitle(kSettingsTaskbarTitle));
  taskbarTitle_->setText(settingsText(kSettingsShowInTaskbar));
  taskbar_->setAccessibleName(settingsText(kSettingsShowInTaskbar));
  for (std::size_t i = 0; i < kSettingsTaskbarLabels.size(); ++i)
    taskbar_->setItemText(static_cast<int>(i), settingsText(kSettingsTaskbarLabels[i]));
  tray_->setTexts(settingsText(kSettingsShowInTray), settingsText(kSettingsShowInTrayHelp));
  taskbarCaption_->setText(settingsText(kSettingsTaskbarCaption));
  safetyGroup_->setTitle(groupTitle(kSettingsSafetyTitle));
  block_->setTexts(settingsText(kSettingsBlockTitle), settingsText(kSettingsBlockHelp));
  pause_->setText(settingsText(paused_ ? kSettingsResumePointer : kSettingsPausePointer));
  emergency_->setText(settingsText(kSettingsEmergency));
  diagnostics_->retranslate();
  statusGroup_->setTitle(groupTitle(kSettingsStatusTitle));
  for (std::size_t line = 0; line < lineCount; ++line)
    lineTitles_[line]->setText(settingsText(kSettingsStatusLineTitles[line]));
}

}  // namespace quandrel
