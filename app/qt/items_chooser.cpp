#include "app/qt/items_chooser.h"

#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <set>

#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kChooserComment = "Files chooser";
constexpr TextKey kChooserTitle = "Copy Files";
constexpr TextKey kChooserMessage =
    "Choose files or folders, then paste into a file manager on the other computer. Nothing transfers until Paste.";
constexpr TextKey kChooserCopy = "Copy";
constexpr TextKey kChooserCancel = "Cancel";

}  // namespace

ItemsChooser::ItemsChooser(const std::filesystem::path& root, Chosen chosen, QWidget* parent)
    : QDialog(parent), chosen_(std::move(chosen)), files_(new QFileSystemModel(this)), tree_(new QTreeView) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(uiText(kChooserTitle, kChooserComment));
  resize(560, 460);
  files_->setReadOnly(true);
  files_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
  const QString rootPath = QString::fromStdString(root.string());
  files_->setRootPath(rootPath);
  tree_->setModel(files_);
  tree_->setRootIndex(files_->index(rootPath));
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->setAccessibleName(uiText(kChooserTitle, kChooserComment));
  auto* message = new QLabel(uiText(kChooserMessage, kChooserComment));
  message->setWordWrap(true);
  auto* buttons = new QDialogButtonBox;
  copy_ = buttons->addButton(uiText(kChooserCopy, kChooserComment), QDialogButtonBox::AcceptRole);
  buttons->addButton(uiText(kChooserCancel, kChooserComment), QDialogButtonBox::RejectRole);
  copy_->setEnabled(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { copy_->setEnabled(!selection().empty()); });
  auto* column = new QVBoxLayout(this);
  column->addWidget(message);
  column->addWidget(tree_, 1);
  column->addWidget(buttons);
}

std::vector<std::filesystem::path> ItemsChooser::selection() const {
  std::set<std::filesystem::path> picked;
  for (const QModelIndex& index : tree_->selectionModel()->selectedRows(0))
    picked.insert(std::filesystem::path(files_->filePath(index).toStdString()));
  return {picked.begin(), picked.end()};
}

void ItemsChooser::done(int result) {
  if (!answered_) {
    answered_ = true;
    if (chosen_) chosen_(result == QDialog::Accepted ? selection() : std::vector<std::filesystem::path>{});
  }
  QDialog::done(result);
}

}  // namespace quandrel
