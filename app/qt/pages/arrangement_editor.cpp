#include "app/qt/pages/arrangement_editor.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "app/qt/pages/arrangement_accessibility.h"
#include "app/qt/ui_text.h"

namespace quandrel {

ArrangementEditor::ArrangementEditor(ArrangementActions& actions, QWidget* parent)
    : QScrollArea(parent), actions_(actions), view_(new ArrangementView) {
  setObjectName(QStringLiteral("arrangementEditor"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  setWidget(view_);

  // A choice of this computer's cell comes first, then the selected
  // computer: together they are one selection of the page.
  view_->onSelectLocal = [this](bool local) { chosenLocal_ = local; };
  view_->onSelect = [this](const std::optional<Uuid>& peer) {
    if (peer) {
      emit peerChosen(*peer);
    } else if (chosenLocal_) {
      emit thisComputerChosen();
    } else {
      emit nothingChosen();
    }
    chosenLocal_ = false;
  };
  view_->onMove = [this](const Uuid& peer, DevicePlacement cell) {
    actions_.moveDevice(peer, cell);
    emit peerChosen(peer);
  };
  retranslate();
}

void ArrangementEditor::render(const ArrangementGrid& grid, const std::optional<Uuid>& selectedPeer) {
  view_->setGrid(grid, selectedPeer);
  fitView();
}

void ArrangementEditor::retranslate() {
  view_->setAccessibleName(uiText(ArrangementAccessibility::kGridName, "Arrangement editor"));
  horizontalScrollBar()->setAccessibleName(uiText("Scroll the arrangement sideways", "Arrangement editor"));
  verticalScrollBar()->setAccessibleName(uiText("Scroll the arrangement", "Arrangement editor"));
  view_->update();
}

void ArrangementEditor::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fitView();
}

// The grid fills the visible area, or grows past it (and scrolls) when it
// needs more room.
void ArrangementEditor::fitView() {
  const QSize needed = view_->grid().minimumSize().toSize();
  const QSize shown = maximumViewportSize();
  QSize size(std::max(shown.width(), needed.width()), std::max(shown.height(), needed.height()));
  // A scroll bar for one direction takes room from the other.
  if (size.width() > shown.width())
    size.setHeight(std::max(needed.height(), shown.height() - horizontalScrollBar()->sizeHint().height()));
  if (size.height() > shown.height())
    size.setWidth(std::max(needed.width(), shown.width() - verticalScrollBar()->sizeHint().width()));
  view_->resize(size);
}

}  // namespace quandrel
