#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/paste/file_transfer_progress.h"
#include "runtime/uuid.h"

namespace quandrel {

// One transfer's floating panel (440 by 140, titled "Quandrel — Files from
// <peer>"): the status text, a progress bar with the byte counts, "Overwrite
// All" and "Skip All" while the transfer asks about existing items, and
// "Cancel" ("Close" once the transfer is over). Shown without taking focus
// from the program in front. GUI thread only.
class FileTransferProgressPanel : public QWidget {
  Q_OBJECT

public:
  using Resolve = std::function<void(FileConflictChoice)>;
  using Cancel = std::function<void()>;

  static constexpr QSize kSize{440, 140};

  // `peerName` is shown as plain text (none: a peer that is not paired);
  // `cancel` asks the engine to stop the transfer and runs at most once per
  // unfinished stretch.
  FileTransferProgressPanel(std::optional<std::string> peerName, Cancel cancel);

  // Shows one progress report. `ready` and `failed` finish the panel; any
  // other phase leaves it unfinished, unless the person cancelled or closed
  // it: that panel stays finished (hidden, with "Close"), so a late report
  // of its transfer cannot hold one of the four places with a question
  // nobody sees.
  void update(const FileTransferProgress& progress);
  // The action the conflict buttons answer with; replaced by every report.
  void setResolve(Resolve resolve) { resolve_ = std::move(resolve); }
  // A panel for a failed paste: titled "Paste from Quandrel", no bar and no
  // byte counts. Call before the first update.
  void makePasteError();
  bool finished() const { return finished_; }
  // Texts again in the active interface language.
  void retranslate();

  // For the tests.
  QLabel& label() { return *label_; }
  QLabel& details() { return *details_; }
  QProgressBar& bar() { return *bar_; }
  QPushButton& button() { return *button_; }
  QPushButton& overwriteButton() { return *overwrite_; }
  QPushButton& skipButton() { return *skip_; }

protected:
  // The title-bar close button: cancels an unfinished transfer.
  void closeEvent(QCloseEvent* event) override;

private:
  void pressed();
  void choose(FileConflictChoice choice);
  void renderText(const FileTransferProgress& progress);

  const std::optional<std::string> peerName_;
  Cancel cancel_;
  Resolve resolve_;
  bool finished_ = false;
  // The person pressed "Cancel" or closed the panel.
  bool dismissed_ = false;
  bool pasteError_ = false;
  std::optional<FileTransferProgress> lastEvent_;
  QLabel* label_;
  QLabel* details_;
  QProgressBar* bar_;
  QPushButton* button_;
  QPushButton* overwrite_;
  QPushButton* skip_;
};

// The panels of the file transfers in progress, one per transfer id, at most
// four at a time: a transfer or paste error that finds four (after finished
// panels are swept away) gets none, and the transfer goes on unseen. Driven
// by the model's progress reports and paste errors. GUI thread only.
class FileTransferProgressWindow {
public:
  static constexpr std::size_t kMaximumPanels = 4;

  // Creates, refreshes or closes the panel of `progress.id`. A first report
  // that is already `ready` or `failed` makes no panel; `ready` closes the
  // panel at once, unless it names items that did not arrive or says that
  // cut items were copied; such a panel, like a `failed` one, stays until
  // the person closes it.
  void update(const FileTransferProgress& progress, const std::optional<std::string>& peerName,
              FileTransferProgressPanel::Resolve resolve, FileTransferProgressPanel::Cancel cancel);
  // A finished panel showing `message` under "Paste from Quandrel".
  void showPasteError(FileTransferText message);
  void retranslate();

  // For the tests.
  std::size_t panelCount() const { return panels_.size(); }
  FileTransferProgressPanel* panel(const Uuid& id);
  std::vector<FileTransferProgressPanel*> panels();

private:
  // Removes finished panels; true when there is room for another.
  bool makeRoom();
  void present(FileTransferProgressPanel& panel);

  std::map<Uuid, std::unique_ptr<FileTransferProgressPanel>> panels_;
};

}  // namespace quandrel
