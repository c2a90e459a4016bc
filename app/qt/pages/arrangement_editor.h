#pragma once

#include <QScrollArea>
#include <optional>

#include "app/qt/pages/arrangement_view.h"
#include "app/qt/pages/workspace_actions.h"

namespace quandrel {

// The display arrangement editor of the workspace page: the arrangement
// grid in a scroll area without frame or background, which scrolls when the
// grid is larger than the page gives it and centres it otherwise. It shows
// the workspace's computers and the window's selection, asks the model to
// move a computer (ArrangementActions::moveDevice) and tells the page what the
// person selected. GUI thread only.
class ArrangementEditor : public QScrollArea {
  Q_OBJECT

public:
  ArrangementEditor(ArrangementActions& actions, QWidget* parent = nullptr);

  // What the grid shows, with the window's selection.
  void render(const ArrangementGrid& grid, const std::optional<Uuid>& selectedPeer);
  void retranslate();

  ArrangementView& view() { return *view_; }

signals:
  // The person chose a paired computer, this computer, or neither.
  void peerChosen(const Uuid& peer);
  void thisComputerChosen();
  void nothingChosen();

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void fitView();

  ArrangementActions& actions_;
  ArrangementView* view_;
  bool chosenLocal_ = false;
};

}  // namespace quandrel
