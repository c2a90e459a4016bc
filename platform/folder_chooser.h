#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quandrel::platform {

// Asks the person to pick a folder, where the program cannot learn it by
// itself (a file manager that does not say which folder it shows).
//
// Threads: call it on the main queue (the GUI thread); `chosen` runs there
// exactly once, later, never inside the call.
class FolderChooser {
public:
  using Chosen = std::function<void(std::optional<std::filesystem::path> folder)>;

  virtual ~FolderChooser() = default;

  // Shows a chooser titled `title` (plain text) that offers folders only,
  // opened in `start` (an absolute path; where it cannot be shown, the
  // chooser's own choice, never the program's working directory).
  // `chosen` receives the absolute path of the folder picked, or nothing when
  // the person closed the chooser. A second call while a chooser is open
  // leaves the open one as it is; its own `chosen` receives nothing (later,
  // like every answer). The path is the person's choice, still to be checked
  // by its user.
  virtual void chooseFolder(const std::string& title, const std::filesystem::path& start, Chosen chosen) = 0;
};

}  // namespace quandrel::platform
