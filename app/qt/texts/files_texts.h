#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "app/features/files_texts.h"

namespace quandrel {

// The English words of the texts of files and paste.

std::string_view english(FilesStatus kind);
std::string_view english(FileTransferText kind);

// The file lane's status line.
QString text(const FilesStatusLine& status);
// The title of the chooser a paste asks for its folder with.
std::string folderChooserTitle();

}  // namespace quandrel
