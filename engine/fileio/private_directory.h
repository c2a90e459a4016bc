#pragma once

#include <string>
#include <string_view>

#include "runtime/file_descriptor.h"

namespace quandrel::fileio {

// A working folder that only this user can enter, made for one job.
struct PrivateDirectory {
  std::string name;   // its name inside the parent folder
  FileDescriptor fd;  // open for reading, no link followed
};

// Makes a new folder in `parent` named `prefix` followed by six random
// letters and digits (like mkdtemp's "XXXXXX"), with mode 0700 whatever the
// umask, and opens it. `prefix` must keep the name a plain component.
// Fails with the error number of the creation (EEXIST after many names
// taken), or of the opening, after which the folder is removed again.
SystemResult<PrivateDirectory> makePrivateDirectory(int parent, std::string_view prefix);

}  // namespace quandrel::fileio
