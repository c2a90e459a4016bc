#include "app/qt/shared_apps_view.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include "app/qt/pages/setting_controls.h"
#include "app/qt/pages/setting_toggle.h"
#include "app/qt/texts/apps_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/ui_text.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kSharedAppsComment = "Shared Apps";
constexpr TextKey kExcludeTitle = "Exclude child windows";
constexpr TextKey kExcludeHelp =
    "Prevents hover-related shifts by showing only each main window: menus, popups and attached dialogs of the "
    "application may then be missing, while the window's content stays visible. Turn off to include child "
    "windows.";
constexpr TextKey kReopenNote = "Reopen shared app windows to apply this setting.";

QString nameText(const std::string& name) {
  return modelText(replaceControlCharacters(wellFormedUtf8(name), "\xEF\xBF\xBD"));
}

QString appsText(TextKey english) { return uiText(english, kSharedAppsComment); }

}  // namespace

SharedAppsView::SharedAppsView(QWidget* parent)
    : QGroupBox(parent),
      header_(new QLabel),
      refresh_(new QPushButton),
      exclude_(new SettingToggle),
      reopenNote_(captionLabel()),
      status_(plainTextLabel()),
      rows_(new QVBoxLayout) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->addWidget(header_);
  header->addStretch(1);
  header->addWidget(refresh_);
  column->addLayout(header);
  column->addWidget(exclude_);
  column->addWidget(reopenNote_);
  status_->setForegroundRole(QPalette::PlaceholderText);
  status_->hide();
  column->addWidget(status_);
  rows_->setSpacing(3);
  column->addLayout(rows_);
  connect(refresh_, &QPushButton::clicked, this, &SharedAppsView::refreshRequested);
  connect(exclude_, &SettingToggle::toggled, this, &SharedAppsView::excludeChildWindowsRequested);
  retranslate();
}

// A line: the check box with the name, a space, the "Open" button.
QWidget* SharedAppsView::makeLine(const SharedAppLine& app) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 3, 0, 3);
  auto* line = new QCheckBox;
  line->setText(nameText(app.name));
  line->setAccessibleName(line->text());
  line->setChecked(app.remembered);
  // A remembered application that is not offered can only be forgotten.
  line->setEnabled(app.remembered || app.offered);
  // The box shows the model's value: a change is only a request.
  connect(line, &QCheckBox::toggled, this, [this, line, app](bool on) {
    const QSignalBlocker quiet(line);
    line->setChecked(app.remembered);
    emit rememberRequested(app.bundle, on);
  });
  layout->addWidget(line, 1);
  auto* open = new QPushButton;
  open->setText(uiText("Open", kSharedAppsComment));
  // The name goes in as an argument of the fixed, translated words.
  open->setAccessibleName(catalogueText("Open %@", {line->text().toStdString()}));
  open->setEnabled(app.offered && shown_.viewConnected);
  connect(open, &QPushButton::clicked, this, [this, bundle = app.bundle] { emit openRequested(bundle); });
  layout->addWidget(open);
  return row;
}

void SharedAppsView::render(const SharedAppsContent& content) {
  if (rendered_ && content == shown_) return;
  rendered_ = true;
  shown_ = content;
  setEnabled(content.allowed);
  refresh_->setEnabled(content.viewConnected);
  exclude_->render(content.excludesChildWindows);
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& app : content.apps) rows_->addWidget(makeLine(app));
  showStatus();
}

std::vector<QCheckBox*> SharedAppsView::applicationLines() const {
  std::vector<QCheckBox*> lines;
  for (int i = 0; i < rows_->count(); ++i) {
    if (auto* row = rows_->itemAt(i)->widget()) {
      if (auto* line = row->findChild<QCheckBox*>()) lines.push_back(line);
    }
  }
  return lines;
}

std::vector<QPushButton*> SharedAppsView::openButtons() const {
  std::vector<QPushButton*> buttons;
  for (int i = 0; i < rows_->count(); ++i) {
    if (auto* row = rows_->itemAt(i)->widget()) {
      if (auto* button = row->findChild<QPushButton*>()) buttons.push_back(button);
    }
  }
  return buttons;
}

void SharedAppsView::showStatus() {
  const bool shown = shown_.status != AppsStatus::none;
  status_->setVisible(shown);
  status_->setText(shown ? catalogueText(english(shown_.status)) : QString());
  status_->setAccessibleName(status_->text());
}

void SharedAppsView::retranslate() {
  setTitle(appsText("Shared Apps"));
  setAccessibleName(title());
  header_->setText(appsText("Choose remote apps"));
  header_->setAccessibleName(header_->text());
  refresh_->setText(appsText("Refresh"));
  refresh_->setAccessibleName(appsText("Refresh apps"));
  refresh_->setToolTip(refresh_->accessibleName());
  exclude_->setTexts(appsText(kExcludeTitle), appsText(kExcludeHelp));
  reopenNote_->setText(appsText(kReopenNote));
  // The "Open" words of the lines are made with them.
  if (rendered_) {
    rendered_ = false;
    render(SharedAppsContent(shown_));
  }
  showStatus();
}

SharingAvailabilityNote::SharingAvailabilityNote(QWidget* parent) : QLabel(parent) {
  setWordWrap(true);
  hide();
}

void SharingAvailabilityNote::render(AppsSharing sharing) {
  sharing_ = sharing;
  setVisible(sharing != AppsSharing::available);
  setText(sharing == AppsSharing::available ? QString() : catalogueText(english(sharing)));
  setAccessibleName(text());
}

}  // namespace quandrel
