#include "platform/qt/folder_chooser_qt.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace quandrel::platform {

namespace {

// The one folder of an accepted dialog, as an absolute path in the file
// system's own encoding; nothing otherwise.
std::optional<std::filesystem::path> chosenFolder(const QFileDialog& dialog, int outcome) {
  if (outcome != QDialog::Accepted) return std::nullopt;
  const QStringList selected = dialog.selectedFiles();
  if (selected.size() != 1) return std::nullopt;
  const QByteArray encoded = QFile::encodeName(selected.front());
  std::filesystem::path folder(std::string(encoded.constData(), static_cast<std::size_t>(encoded.size())));
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

}  // namespace

// The dialog on screen and the answer it owes.
struct FolderChooserQt::Open {
  QPointer<QFileDialog> dialog;
  Chosen chosen;

  // Answers once: later calls do nothing.
  void answer(std::optional<std::filesystem::path> folder) {
    if (auto done = std::exchange(chosen, nullptr)) done(std::move(folder));
  }
};

FolderChooserQt::FolderChooserQt(Options options) : options_(options) {}

FolderChooserQt::~FolderChooserQt() {
  if (!open_ || !open_->dialog) return;
  auto open = std::move(open_);
  QObject::disconnect(open->dialog, nullptr, nullptr, nullptr);
  open->dialog->close();
  open->dialog->deleteLater();
  QTimer::singleShot(0, QCoreApplication::instance(), [open] { open->answer(std::nullopt); });
}

QFileDialog* FolderChooserQt::openDialog() const { return open_ ? open_->dialog.data() : nullptr; }

void FolderChooserQt::chooseFolder(const std::string& title, const std::filesystem::path& start, Chosen chosen) {
  if (openDialog() != nullptr) {
    QTimer::singleShot(0, QCoreApplication::instance(), [chosen = std::move(chosen)] { chosen(std::nullopt); });
    return;
  }
  // Given no folder, a dialog opens in the working directory: the start, or
  // the root, never that.
  const std::filesystem::path opened = start.is_absolute() ? start : std::filesystem::path("/");
  auto* dialog = new QFileDialog(options_.parent, QString::fromStdString(title), QFile::decodeName(opened.c_str()));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setOption(QFileDialog::DontUseNativeDialog, !options_.desktopDialog);
  auto open = std::make_shared<Open>(Open{dialog, std::move(chosen)});
  open_ = open;
  QObject::connect(dialog, &QDialog::finished, dialog, [open, dialog](int outcome) {
    open->answer(chosenFolder(*dialog, outcome));
  });
  // A dialog destroyed unanswered (its parent went) still answers.
  QObject::connect(dialog, &QObject::destroyed, QCoreApplication::instance(),
                   [open] { QTimer::singleShot(0, QCoreApplication::instance(), [open] { open->answer(std::nullopt); }); });
  dialog->open();
}

}  // namespace quandrel::platform
