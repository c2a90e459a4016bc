#include "app/qt/pages/setting_controls.h"

#include <QHBoxLayout>

#include "app/qt/pages/page_text.h"
#include "app/qt/pages/peer_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kControlsComment = "Setting controls";
constexpr TextKey kControlsDirection = "From %@ to %@";
constexpr TextKey kControlsConnected = "Connected";
constexpr TextKey kControlsReconnecting = "Reconnecting";
constexpr qreal kControlsCaptionScale = 0.85;

QLabel* plainLabel() {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

QLabel* captionLabel() {
  auto* label = plainLabel();
  QFont small = label->font();
  small.setPointSizeF(small.pointSizeF() * kControlsCaptionScale);
  label->setFont(small);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QLabel* warningCaption() {
  auto* label = captionLabel();
  QPalette palette = label->palette();
  palette.setColor(QPalette::PlaceholderText, QColor(0xd9, 0x6c, 0x00));
  label->setPalette(palette);
  return label;
}

QLabel* headlineLabel() {
  auto* label = plainLabel();
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

QLabel* pageTitleLabel() {
  auto* label = headlineLabel();
  QFont large = label->font();
  large.setPointSizeF(large.pointSizeF() * 1.8);
  label->setFont(large);
  return label;
}

QColor secondaryColor(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }

QColor readyColor() { return QColor(0x2e, 0x9d, 0x3a); }

SymbolLabel::SymbolLabel(QWidget* parent) : QWidget(parent), symbol_(new QLabel), text_(plainLabel()) {
  text_->setWordWrap(false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  row->addWidget(symbol_);
  row->addWidget(text_, 1);
  symbol_->setAccessibleName({});
}

void SymbolLabel::render(SettingSymbol symbol, const QString& text, const QColor& color) {
  const QColor drawn = color.isValid() ? color : text_->palette().color(text_->foregroundRole());
  symbol_->setPixmap(symbolPixmap(symbol, drawn, 14, devicePixelRatioF()));
  text_->setText(text);
  text_->setMinimumWidth(text_->fontMetrics().horizontalAdvance(text));
  setAccessibleName(text);
  if (color.isValid()) {
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, color);
    text_->setPalette(palette);
  }
}

SectionHeader::SectionHeader(QWidget* parent) : QWidget(parent), title_(new SymbolLabel), direction_(captionLabel()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  QFont bold = title_->text().font();
  bold.setBold(true);
  title_->text().setFont(bold);
  column->addWidget(title_);
  column->addWidget(direction_);
}

void SectionHeader::render(SettingSymbol symbol, const QString& title, const std::string& from, const std::string& to) {
  title_->render(symbol, title);
  from_ = from;
  to_ = to;
  retranslate();
}

void SectionHeader::retranslate() {
  direction_->setText(pageText(kControlsDirection, kControlsComment,
                               {peerLineText(from_).toStdString(), peerLineText(to_).toStdString()}));
}

SettingSection::SettingSection(int spacing, QWidget* parent)
    : QGroupBox(parent), column_(new QVBoxLayout(this)), content_(new QVBoxLayout) {
  column_->setContentsMargins(8, 8, 8, 8);
  column_->setSpacing(10);
  content_->setSpacing(spacing);
  content_->setContentsMargins(0, 0, 0, 0);
  column_->addLayout(content_);
}

SectionHeader& SettingSection::header() {
  if (!header_) {
    header_ = new SectionHeader;
    column_->insertWidget(0, header_);
  }
  return *header_;
}

PeerStatusBadge::PeerStatusBadge(QWidget* parent) : QWidget(parent), status_(new SymbolLabel), placement_(new QLabel) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* dot = new QLabel(QStringLiteral("\u00B7"));
  dot->setAccessibleName({});
  placement_->setTextFormat(Qt::PlainText);
  placement_->setForegroundRole(QPalette::PlaceholderText);
  for (QWidget* part :
       {static_cast<QWidget*>(status_), static_cast<QWidget*>(dot), static_cast<QWidget*>(placement_)}) {
    QFont small = part->font();
    small.setPointSizeF(small.pointSizeF() * kControlsCaptionScale);
    part->setFont(small);
    status_->text().setFont(small);
    row->addWidget(part);
  }
  row->addStretch(1);
}

void PeerStatusBadge::render(bool connected, const QString& placement) {
  connected_ = connected;
  placement_->setText(placement);
  retranslate();
}

void PeerStatusBadge::retranslate() {
  if (connected_)
    status_->render(SettingSymbol::connected, pageText(kControlsConnected, kControlsComment), readyColor());
  else
    status_->render(SettingSymbol::reconnecting, pageText(kControlsReconnecting, kControlsComment),
                    secondaryColor(*this));
}

}  // namespace quandrel
