#pragma once

#include <QTreeWidget>
#include <optional>
#include <string>
#include <vector>

#include "app/qt/pages/workspace_view_input.h"
#include "runtime/uuid.h"

namespace quandrel {

// The computers of the workspace as a plain list, where the display
// arrangement editor will go: this computer first, then each paired
// computer with whether it is connected. Choosing a row (a click, or
// assistive technology selecting it) selects that computer; the list
// follows its selection, not its current row. Names are plain, cut text.
// GUI thread only.
class PairedComputerList : public QTreeWidget {
  Q_OBJECT

public:
  explicit PairedComputerList(QWidget* parent = nullptr);
  // Shows `input`'s computers with the selection `peer` (a paired computer)
  // or `thisComputer`.
  void render(const WorkspaceViewInput& input, const std::optional<Uuid>& peer, bool thisComputer);
  void retranslate();

signals:
  // The person chose a paired computer, this computer, or nothing.
  void peerChosen(const Uuid& peer);
  void thisComputerChosen();
  void nothingChosen();

private:
  struct Row {
    std::optional<Uuid> peer;  // none: this computer
    std::string name;
    bool connected = false;
    friend bool operator==(const Row&, const Row&) = default;
  };
  void selectionChangedByPerson(const QItemSelection& selected);
  void showSelection(const std::optional<Uuid>& peer, bool thisComputer);

  std::vector<Row> rows_;
};

}  // namespace quandrel
