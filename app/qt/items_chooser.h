#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <vector>

class QFileSystemModel;

namespace quandrel {

// A small dialog that picks files and folders together (the desktop's own
// dialogs pick one kind or the other): the home folder's tree, several
// items at once, "Copy" and "Cancel". Never creates a folder. `chosen`
// receives the absolute paths picked, or nothing when cancelled or closed;
// it runs exactly once, when the dialog ends, and the dialog then deletes
// itself. GUI thread only.
class ItemsChooser : public QDialog {
  Q_OBJECT

public:
  using Chosen = std::function<void(std::vector<std::filesystem::path> items)>;

  // `root`: the folder the tree starts at.
  ItemsChooser(const std::filesystem::path& root, Chosen chosen, QWidget* parent = nullptr);

  QTreeView& tree() { return *tree_; }
  QPushButton& copyButton() { return *copy_; }
  // The paths selected now.
  std::vector<std::filesystem::path> selection() const;

protected:
  void done(int result) override;

private:
  Chosen chosen_;
  QFileSystemModel* files_;
  QTreeView* tree_;
  QPushButton* copy_;
  bool answered_ = false;
};

}  // namespace quandrel
