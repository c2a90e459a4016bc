#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/files_status.h"
#include "engine/paste/file_transfer_progress.h"

namespace quandrel {

// The English words of the texts of files and paste.

TextKey english(FilesStatus kind);
TextKey english(FileTransferText kind);

// The file lane's status line.
QString text(const FilesStatusLine& status);
// The message of one progress event, with its item counts where it has
// them; below it, one line a reason for the items of a paste that did not
// arrive, the existing items its conflict question is about, and that a
// cut was copied.
QString text(const FileTransferProgress& progress);
// The title of the chooser a paste asks for its folder with.
std::string folderChooserTitle();

}  // namespace quandrel
