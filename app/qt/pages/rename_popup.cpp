#include "app/qt/pages/rename_popup.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt/pages/setting_controls.h"

namespace quandrel {

namespace {

constexpr int kRenameWidth = 370;

}  // namespace

QFrame* openRenamePopup(QWidget& anchor, const RenamePopupTexts& texts, const std::string& name,
                        std::function<void(const std::string& name)> saved) {
  auto* popup = new QFrame(&anchor, Qt::Popup);
  popup->setAttribute(Qt::WA_DeleteOnClose);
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
  popup->move(anchor.mapToGlobal(QPoint(0, anchor.height())));
  popup->show();
  field->setFocus();
  field->selectAll();
  return popup;
}

}  // namespace quandrel
