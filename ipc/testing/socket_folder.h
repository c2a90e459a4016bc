#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace quandrel::ipc::testing {

// A fresh private folder (mode 0700) for one test's sockets, removed with
// everything in it.
class SocketFolder {
public:
  SocketFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quandrel-ipc-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~SocketFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  SocketFolder(const SocketFolder&) = delete;
  SocketFolder& operator=(const SocketFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

}  // namespace quandrel::ipc::testing
