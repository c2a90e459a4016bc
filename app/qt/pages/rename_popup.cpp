#include "app/qt/pages/rename_popup.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "app/qt/pages/setting_controls.h"

namespace quandrel {

namespace {

constexpr int kRenameWidth = 370;

// A small frameless window of its own rather than a Qt::Popup: assistive
// technology reaches no control of a popup window. It closes like a popup
// on Escape and when the person goes to another window after having been in
// this one.
class RenamePopupFrame final : public QFrame {
public:
  explicit RenamePopupFrame(QWidget* anchor) : QFrame(anchor, Qt::Tool | Qt::FramelessWindowHint) {}

protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) activated_ = true;
    if (event->type() == QEvent::WindowDeactivate && activated_) close();
    return QFrame::event(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() != Qt::Key_Escape) return QFrame::keyPressEvent(event);
    close();
  }

private:
  bool activated_ = false;
};

// Below the anchor, moved only as far as needed to lie on its screen.
QPoint renamePopupPlace(const QWidget& anchor, QSize size) {
  QPoint at = anchor.mapToGlobal(QPoint(0, anchor.height()));
  const QScreen* screen = anchor.screen();
  if (!screen) return at;
  const QRect area = screen->availableGeometry();
  at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
  at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
  return at;
}

}  // namespace

QFrame* openRenamePopup(QWidget& anchor, const RenamePopupTexts& texts, const std::string& name,
                        std::function<void(const std::string& name)> saved) {
  auto* popup = new RenamePopupFrame(&anchor);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setWindowTitle(texts.title);
  popup->setAccessibleName(texts.title);
  popup->setFrameShape(QFrame::StyledPanel);
  popup->setFixedWidth(kRenameWidth);
  auto* column = new QVBoxLayout(popup);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(12);
  auto* heading = headlineLabel();
  heading->setText(texts.title);
  auto* field = new QLineEdit(QString::fromStdString(name));
  field->setObjectName(QStringLiteral("renameField"));
  field->setPlaceholderText(texts.placeholder);
  field->setAccessibleName(texts.placeholder);
  auto* explained = captionLabel();
  explained->setText(texts.explained);
  auto* buttons = new QHBoxLayout;
  auto* reset = new QPushButton(texts.reset);
  auto* cancel = new QPushButton(texts.cancel);
  auto* save = new QPushButton(texts.save);
  save->setDefault(true);
  buttons->addWidget(reset);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addWidget(heading);
  column->addWidget(field);
  column->addWidget(explained);
  column->addLayout(buttons);
  auto finish = [popup, saved = std::move(saved)](const std::string& text) {
    popup->close();
    saved(text);
  };
  QObject::connect(save, &QPushButton::clicked, popup, [field, finish] { finish(field->text().toStdString()); });
  QObject::connect(field, &QLineEdit::returnPressed, popup, [field, finish] { finish(field->text().toStdString()); });
  QObject::connect(reset, &QPushButton::clicked, popup, [finish] { finish({}); });
  QObject::connect(cancel, &QPushButton::clicked, popup, &QFrame::close);
  popup->adjustSize();
  popup->move(renamePopupPlace(anchor, popup->size()));
  popup->show();
  popup->activateWindow();
  field->setFocus();
  field->selectAll();
  return popup;
}

}  // namespace quandrel
