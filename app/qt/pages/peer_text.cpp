#include "app/qt/pages/peer_text.h"

#include <QFontMetrics>

#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kShownForControl = "\uFFFD";
constexpr std::string_view kCut = "\u2026";

}  // namespace

QString peerLineText(const std::string& text, std::size_t maximumCharacters) {
  std::string shown = replaceControlCharacters(text, kShownForControl);
  if (graphemeCount(shown) > maximumCharacters) shown = graphemePrefix(shown, maximumCharacters).append(kCut);
  return QString::fromStdString(shown);
}

PeerTextLabel::PeerTextLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void PeerTextLabel::setPeerText(const std::string& text) {
  full_ = peerLineText(text);
  setToolTip(full_);
  setAccessibleName(full_);
  elide();
}

QSize PeerTextLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void PeerTextLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void PeerTextLabel::elide() {
  const int width = contentsRect().width();
  setText(width > 0 ? fontMetrics().elidedText(full_, Qt::ElideRight, width) : full_);
}

}  // namespace quandrel
