#include "app/qt/pages/settings_page.h"

#include <QFormLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/qt/pages/page_text.h"
#include "app/qt/texts/clipboard_texts.h"
#include "app/qt/texts/files_texts.h"
#include "app/qt/texts/login_texts.h"
#include "app/qt/texts/pairing_texts.h"
#include "app/qt/texts/pointer_texts.h"
#include "app/qt/texts/screen_view_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/texts/workspace_texts.h"
#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kSettingsComment = "Settings page";
constexpr std::string_view kStartPairingEllipsis = "Start Pairing\u2026";
constexpr std::string_view kStatusTitle = "Status";
constexpr std::string_view kSettingsTitle = "Settings";
constexpr std::string_view kStartAtLogin = "Start at login";
constexpr std::string_view kStartAtLoginHelp = "Start Quandrel when you sign in to this computer.";
// The titles of the status lines, in Line order.
constexpr std::array<std::string_view, 6> kStatusLineTitles{"Connection", "Pairing",   "Pointer",
                                                            "Files",      "Clipboard", "Screen view"};

QString settingsText(std::string_view english) { return pageText(english, kSettingsComment); }

}  // namespace

SettingsPage::SettingsPage(WorkspaceActions& actions, AppLocalization& localization, UserDefaults& defaults,
                           QWidget* parent)
    : QScrollArea(parent),
      actions_(actions),
      startPairing_(new QPushButton),
      language_(new LanguageSettings(localization, defaults)) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(18);
  connect(startPairing_, &QPushButton::clicked, this, &SettingsPage::startPairingRequested);
  column->addWidget(startPairing_, 0, Qt::AlignLeft);
  column->addWidget(buildStatus());
  settingsGroup_ = new QGroupBox;
  auto* settings = new QVBoxLayout(settingsGroup_);
  settings->addWidget(language_);
  settings->addWidget(buildStartAtLogin());
  column->addWidget(settingsGroup_);
  column->addStretch(1);
  setWidget(page);
  retranslate();
}

QWidget* SettingsPage::buildStatus() {
  statusGroup_ = new QGroupBox;
  auto* form = new QFormLayout(statusGroup_);
  for (std::size_t line = 0; line < lineCount; ++line) {
    lineTitles_[line] = new QLabel;
    lineValues_[line] = plainTextLabel();
    form->addRow(lineTitles_[line], lineValues_[line]);
  }
  return statusGroup_;
}

QWidget* SettingsPage::buildStartAtLogin() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  startAtLogin_ = new QCheckBox;
  startAtLoginHelp_ = new QLabel;
  startAtLoginHelp_->setWordWrap(true);
  startAtLoginStatus_ = plainTextLabel();
  startAtLoginHelp_->setForegroundRole(QPalette::PlaceholderText);
  startAtLoginStatus_->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(startAtLogin_);
  column->addWidget(startAtLoginHelp_);
  column->addWidget(startAtLoginStatus_);
  // The switch shows the rendered value again at once: the new one comes
  // with the model's next render, if it took it.
  connect(startAtLogin_, &QCheckBox::clicked, this, [this](bool on) {
    actions_.setStartAtLogin(on);
    if (startAtLogin_->isChecked() == on) {
      const QSignalBlocker quiet(startAtLogin_);
      startAtLogin_->setChecked(!on);
    }
  });
  return box;
}

void SettingsPage::render(const WorkspaceViewInput& input) {
  const WorkspaceState& state = input.state;
  lineValues_[connection]->setText(text(state.workspace.status));
  lineValues_[pairing]->setText(catalogueText(english(state.pairing.status)));
  lineValues_[pointer]->setText(text(state.pointer.status));
  lineValues_[files]->setText(text(state.files.status));
  lineValues_[clipboard]->setText(text(state.clipboard.status));
  lineValues_[view]->setText(text(state.view.status));
  {
    const QSignalBlocker quiet(startAtLogin_);
    startAtLogin_->setChecked(state.login.enabled);
  }
  startAtLogin_->setEnabled(input.startAtLoginAvailable);
  startAtLoginStatus_->setText(catalogueText(english(state.login.status)));
}

void SettingsPage::retranslate() {
  startPairing_->setText(settingsText(kStartPairingEllipsis));
  statusGroup_->setTitle(settingsText(kStatusTitle));
  for (std::size_t line = 0; line < lineCount; ++line)
    lineTitles_[line]->setText(settingsText(kStatusLineTitles[line]));
  settingsGroup_->setTitle(settingsText(kSettingsTitle));
  language_->retranslate();
  startAtLogin_->setText(settingsText(kStartAtLogin));
  startAtLoginHelp_->setText(settingsText(kStartAtLoginHelp));
}

}  // namespace quandrel
