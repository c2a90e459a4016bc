#include "app/qt/pages/setting_toggle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "app/qt/pages/symbol_icon.h"
#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

constexpr int kHelpWidth = 300;
constexpr int kTitleLineWidth = 420;
constexpr std::string_view kSettingControlsComment = "Setting controls";

}  // namespace

ContextHelp::ContextHelp(QWidget* parent) : QToolButton(parent) {
  setIcon(symbolIcon(SettingSymbol::help, palette().color(QPalette::PlaceholderText)));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(uiText("More information", kSettingControlsComment));
  connect(this, &QToolButton::clicked, this, &ContextHelp::showHelp);
}

void ContextHelp::setHelp(const QString& help) {
  help_ = help;
  setToolTip(help);
  setAccessibleDescription(help);
}

void ContextHelp::showHelp() {
  auto* popup = new QFrame(this, Qt::Popup);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setFrameShape(QFrame::StyledPanel);
  popup->setFixedWidth(kHelpWidth);
  auto* column = new QVBoxLayout(popup);
  column->setContentsMargins(16, 16, 16, 16);
  auto* body = new QLabel(help_);
  body->setWordWrap(true);
  column->addWidget(body);
  popup->adjustSize();
  popup->move(mapToGlobal(QPoint(0, height())));
  popup->show();
}

SettingToggle::SettingToggle(QWidget* parent)
    : QWidget(parent), title_(new QLabel), help_(new ContextHelp), toggle_(new QCheckBox) {
  title_->setWordWrap(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(title_);
  row->addWidget(help_);
  row->addStretch(1);
  row->addWidget(toggle_);
  // Toggled, not clicked: assistive technology switches a check box without
  // a click. The model's own renders change it with signals blocked.
  connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
    emit toggled(on);
    render(on_, isEnabled());
  });
}

void SettingToggle::setTexts(const QString& title, const QString& help) {
  title_->setText(title);
  // One line while it fits a usual width; longer titles wrap.
  title_->setMinimumWidth(std::min(title_->fontMetrics().horizontalAdvance(title) + 2, kTitleLineWidth));
  help_->setHelp(help);
  toggle_->setAccessibleName(title);
  toggle_->setToolTip(help);
}

void SettingToggle::render(bool on, bool enabled) {
  on_ = on;
  const QSignalBlocker quiet(toggle_);
  toggle_->setChecked(on);
  setEnabled(enabled);
}

}  // namespace quandrel
