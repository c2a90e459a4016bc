#include "app/qt/shared_apps_view.h"

#include <QHBoxLayout>

#include "app/qt/texts/apps_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/ui_text.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kSharedAppsComment = "Shared Apps";

QString nameText(const std::string& name) {
  return modelText(replaceControlCharacters(wellFormedUtf8(name), "\xEF\xBF\xBD"));
}

}  // namespace

SharedAppsView::SharedAppsView(QWidget* parent)
    : QGroupBox(parent),
      header_(new QLabel),
      refresh_(new QPushButton),
      status_(plainTextLabel()),
      rows_(new QVBoxLayout) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->addWidget(header_);
  header->addStretch(1);
  header->addWidget(refresh_);
  column->addLayout(header);
  status_->setForegroundRole(QPalette::PlaceholderText);
  status_->hide();
  column->addWidget(status_);
  rows_->setSpacing(3);
  column->addLayout(rows_);
  connect(refresh_, &QPushButton::clicked, this, &SharedAppsView::refreshRequested);
  retranslate();
}

void SharedAppsView::render(const SharedAppsContent& content) {
  if (rendered_ && content == shown_) return;
  rendered_ = true;
  shown_ = content;
  setEnabled(content.allowed);
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (std::size_t i = 0; i < content.names.size(); ++i) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* line = plainTextLabel();
    line->setText(nameText(content.names[i]));
    line->setAccessibleName(line->text());
    layout->addWidget(line, 1);
    auto* open = new QPushButton;
    open->setText(uiText("Open", kSharedAppsComment));
    // The name goes in as an argument of the fixed, translated words.
    open->setAccessibleName(catalogueText("Open %@", {line->text().toStdString()}));
    if (i < content.bundles.size()) {
      connect(open, &QPushButton::clicked, this, [this, bundle = content.bundles[i]] { emit openRequested(bundle); });
    } else {
      open->setEnabled(false);
    }
    layout->addWidget(open);
    rows_->addWidget(row);
  }
  showStatus();
}

std::vector<QLabel*> SharedAppsView::applicationLines() const {
  std::vector<QLabel*> lines;
  for (int i = 0; i < rows_->count(); ++i) {
    if (auto* row = rows_->itemAt(i)->widget()) {
      if (auto* line = row->findChild<QLabel*>()) lines.push_back(line);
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
  setTitle(uiText("Shared Apps", kSharedAppsComment));
  setAccessibleName(title());
  header_->setText(uiText("Choose remote apps", kSharedAppsComment));
  header_->setAccessibleName(header_->text());
  refresh_->setText(uiText("Refresh", kSharedAppsComment));
  refresh_->setAccessibleName(uiText("Refresh apps", kSharedAppsComment));
  refresh_->setToolTip(refresh_->accessibleName());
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
