#include "app/qt/file_transfer_progress_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/qt/texts/files_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kProgressWindowComment = "File transfer progress";
constexpr TextKey kPasteErrorTitle = "Paste from Quandrel";
constexpr TextKey kFilesFromTitle = "Quandrel — Files from %@";
// The name a panel shows for a peer that is not paired.
constexpr TextKey kUnknownPeerName = "the other computer";
constexpr TextKey kBytesOfTotal = "%@ of %@";
constexpr TextKey kBytesCopied = "%@ copied";
// The progress bar's name for assistive technology.
constexpr TextKey kProgressName = "Transfer progress";
// The byte counts read a little smaller than the status text.
constexpr double kDetailsScale = 0.9;

QPushButton* naturalWidthButton() {
  auto* button = new QPushButton;
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setAutoDefault(false);
  return button;
}

void centreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(), window.size());
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

}  // namespace

FileTransferProgressPanel::FileTransferProgressPanel(std::optional<std::string> peerName, Cancel cancel)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      peerName_(std::move(peerName)),
      cancel_(std::move(cancel)),
      label_(plainTextLabel()),
      details_(new QLabel),
      bar_(new QProgressBar),
      button_(naturalWidthButton()),
      overwrite_(naturalWidthButton()),
      skip_(naturalWidthButton()) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setObjectName(QStringLiteral("fileTransferProgress"));
  details_->setTextFormat(Qt::PlainText);
  QFont small = details_->font();
  if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * kDetailsScale);
  details_->setFont(small);
  details_->setForegroundRole(QPalette::PlaceholderText);
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(details_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(overwrite_, 0, Qt::AlignVCenter);
  row->addWidget(skip_, 0, Qt::AlignVCenter);
  row->addWidget(button_, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(10);
  column->addWidget(label_);
  column->addWidget(bar_);
  column->addLayout(row);
  column->addStretch(1);
  overwrite_->hide();
  skip_->hide();

  connect(button_, &QPushButton::clicked, this, [this] { pressed(); });
  connect(overwrite_, &QPushButton::clicked, this, [this] { choose(FileConflictChoice::overwriteAll); });
  connect(skip_, &QPushButton::clicked, this, [this] { choose(FileConflictChoice::skipAll); });
  resize(kSize);
  centreOnScreen(*this);
  retranslate();
}

void FileTransferProgressPanel::makePasteError() {
  pasteError_ = true;
  retranslate();
}

void FileTransferProgressPanel::update(const FileTransferProgress& progress) {
  using Phase = FileTransferProgress::Phase;
  lastEvent_ = progress;
  const bool conflict = progress.phase == Phase::conflict;
  overwrite_->setVisible(conflict);
  skip_->setVisible(conflict);
  overwrite_->setEnabled(conflict);
  skip_->setEnabled(conflict);
  bar_->setVisible(!conflict && !pasteError_);
  details_->setVisible(!conflict && !pasteError_);
  const bool unknown = progress.phase == Phase::listing || (progress.phase == Phase::transferring && progress.total == 0);
  if (unknown) {
    bar_->setRange(0, 0);  // indeterminate: the style animates it
  } else {
    bar_->setRange(0, 1000);
    const double share = progress.total == 0 ? 0.0 : static_cast<double>(progress.bytes) / static_cast<double>(progress.total);
    bar_->setValue(static_cast<int>(std::clamp(share, 0.0, 1.0) * 1000.0));
  }
  finished_ = dismissed_ || FileTransferProgress::isFinal(progress.phase);
  renderText(progress);
}

void FileTransferProgressPanel::renderText(const FileTransferProgress& progress) {
  label_->setText(text(progress));
  // Lines that name items may need more than the panel's first height.
  if (layout() != nullptr && layout()->hasHeightForWidth()) {
    const int wanted = layout()->totalHeightForWidth(width());
    if (wanted > height()) resize(width(), wanted);
  }
  const std::string bytes = byteCountText(progress.bytes);
  details_->setText(progress.total != 0 ? catalogueText(kBytesOfTotal, {bytes, byteCountText(progress.total)})
                                        : catalogueText(kBytesCopied, {bytes}));
  button_->setText(finished_ ? uiText("Close", kProgressWindowComment) : uiText("Cancel", kProgressWindowComment));
}

void FileTransferProgressPanel::retranslate() {
  const std::string peer = peerName_ ? *peerName_ : catalogueString(kUnknownPeerName);
  setWindowTitle(pasteError_ ? uiText(kPasteErrorTitle, kProgressWindowComment)
                             : catalogueText(kFilesFromTitle, {peer}));
  overwrite_->setText(uiText("Overwrite All", kProgressWindowComment));
  skip_->setText(uiText("Skip All", kProgressWindowComment));
  bar_->setAccessibleName(uiText(kProgressName, kProgressWindowComment));
  if (lastEvent_) {
    renderText(*lastEvent_);
  } else {
    button_->setText(uiText("Cancel", kProgressWindowComment));
  }
}

void FileTransferProgressPanel::pressed() {
  if (!finished_ && cancel_) cancel_();
  finished_ = true;
  dismissed_ = true;
  hide();
}

void FileTransferProgressPanel::closeEvent(QCloseEvent* event) {
  if (!finished_ && cancel_) cancel_();
  finished_ = true;
  dismissed_ = true;
  event->accept();
}

void FileTransferProgressPanel::choose(FileConflictChoice choice) {
  overwrite_->setEnabled(false);
  skip_->setEnabled(false);
  if (resolve_) resolve_(choice);
}

void FileTransferProgressWindow::update(const FileTransferProgress& progress,
                                        const std::optional<std::string>& peerName,
                                        FileTransferProgressPanel::Resolve resolve,
                                        FileTransferProgressPanel::Cancel cancel) {
  auto found = panels_.find(progress.id);
  if (found == panels_.end()) {
    if (FileTransferProgress::isFinal(progress.phase) || !makeRoom()) return;
    auto panel = std::make_unique<FileTransferProgressPanel>(peerName, std::move(cancel));
    found = panels_.emplace(progress.id, std::move(panel)).first;
    present(*found->second);
  }
  FileTransferProgressPanel& panel = *found->second;
  panel.setResolve(std::move(resolve));
  panel.update(progress);
  // A copy that lost items, or brought cut ones, keeps its panel to say so.
  const bool news = !progress.missingItems.empty() || progress.unnamedMissingItems > 0 || progress.cut;
  if (progress.phase == FileTransferProgress::Phase::ready && !news) {
    panel.close();  // finished already: closing cancels nothing
    panels_.erase(found);
  }
}

void FileTransferProgressWindow::showPasteError(FileTransferText message) {
  if (!makeRoom()) return;
  auto panel = std::make_unique<FileTransferProgressPanel>(std::nullopt, [] {});
  panel->makePasteError();
  const Uuid id = Uuid::random();
  FileTransferProgress progress;
  progress.id = id;
  progress.peer = id;
  progress.phase = FileTransferProgress::Phase::failed;
  progress.message = message;
  panel->update(progress);
  present(*panel);
  panels_.emplace(id, std::move(panel));
}

bool FileTransferProgressWindow::makeRoom() {
  std::erase_if(panels_, [](const auto& entry) { return entry.second->finished(); });
  return panels_.size() < kMaximumPanels;
}

void FileTransferProgressWindow::present(FileTransferProgressPanel& panel) {
  panel.show();
  panel.raise();
}

void FileTransferProgressWindow::retranslate() {
  for (auto& entry : panels_) entry.second->retranslate();
}

FileTransferProgressPanel* FileTransferProgressWindow::panel(const Uuid& id) {
  const auto found = panels_.find(id);
  return found == panels_.end() ? nullptr : found->second.get();
}

}  // namespace quandrel

namespace quandrel {

std::vector<FileTransferProgressPanel*> FileTransferProgressWindow::panels() {
  std::vector<FileTransferProgressPanel*> result;
  for (auto& entry : panels_) result.push_back(entry.second.get());
  return result;
}

}  // namespace quandrel
