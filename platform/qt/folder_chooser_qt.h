#pragma once

#include <memory>

#include "platform/folder_chooser.h"

class QFileDialog;
class QWidget;

namespace quandrel::platform {

// FolderChooser as a Qt file dialog that offers folders only. The dialog is
// not modal and does not block: the answer arrives through Qt's event loop.
// The desktop's own dialog is used where the platform theme offers one.
//
// Threads: the GUI thread only (made, called and destroyed there). Destroying
// the chooser while a dialog is open closes the dialog; its `chosen` then
// receives nothing, from the event loop.
class FolderChooserQt final : public FolderChooser {
public:
  struct Options {
    // The desktop's own dialog where there is one; Qt's own otherwise.
    bool desktopDialog = true;
    // The window the dialog belongs to; none for a dialog of its own.
    QWidget* parent = nullptr;
  };

  explicit FolderChooserQt(Options options);
  FolderChooserQt() : FolderChooserQt(Options{}) {}
  ~FolderChooserQt() override;
  FolderChooserQt(const FolderChooserQt&) = delete;
  FolderChooserQt& operator=(const FolderChooserQt&) = delete;

  void chooseFolder(const std::string& title, const std::filesystem::path& start, Chosen chosen) override;

  // The open dialog, or null.
  QFileDialog* openDialog() const;

private:
  struct Open;
  Options options_;
  std::shared_ptr<Open> open_;
};

}  // namespace quandrel::platform
