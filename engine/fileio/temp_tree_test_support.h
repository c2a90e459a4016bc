#pragma once

// Builds small file trees in a fresh temporary folder for file tests, and
// counts the process's open descriptors to catch leaks. The folder lives on
// /dev/shm when that is a writable tmpfs (fast, no disk), else in $TMPDIR or
// /tmp, and is removed with everything in it when the object goes, even
// folders a test made read-only. Paths are given relative to the root with
// "/" between components. Helpers throw std::runtime_error on failure.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quandrel::testing {

class TempTree {
public:
  TempTree() {
    std::string base = baseFolder() + "/quandrel-tree-XXXXXX";
    if (::mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + base);
    root_ = base;
  }
  ~TempTree() {
    std::error_code ignored;
    makeFoldersWritable(root_);
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(std::string_view relative = "") const {
    return relative.empty() ? root_ : root_ / std::filesystem::path(relative);
  }
  // The absolute path of `relative` split at "/" with empty pieces dropped.
  std::vector<std::string> components(std::string_view relative = "") const {
    std::vector<std::string> pieces;
    for (const auto& piece : path(relative)) {
      if (piece != "/" && !piece.empty()) pieces.push_back(piece.string());
    }
    return pieces;
  }
  // The "file://" URL of `relative`, with every byte outside the unreserved
  // set percent-encoded.
  std::string url(std::string_view relative = "") const {
    std::string text = "file://";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (unsigned char c : path(relative).string()) {
      if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
        text.push_back(static_cast<char>(c));
      } else {
        text += {'%', kDigits[c >> 4], kDigits[c & 0xF]};
      }
    }
    return text;
  }

  // Creates (or overwrites) a regular file with `content`, making missing parent folders.
  void file(std::string_view relative, std::string_view content = {}, mode_t mode = 0644) const {
    makeParents(relative);
    std::ofstream out(path(relative), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path(relative).string());
    out.close();
    check(::chmod(path(relative).c_str(), mode), "chmod");
  }
  void folder(std::string_view relative, mode_t mode = 0755) const {
    makeParents(relative);
    std::filesystem::create_directory(path(relative));
    check(::chmod(path(relative).c_str(), mode), "chmod");
  }
  void link(std::string_view relative, std::string_view target) const {
    makeParents(relative);
    check(::symlink(std::string(target).c_str(), path(relative).c_str()), "symlink");
  }
  void fifo(std::string_view relative) const {
    makeParents(relative);
    check(::mkfifo(path(relative).c_str(), 0644), "mkfifo");
  }
  std::string read(std::string_view relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path(relative).string());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(std::string_view relative) const {
    struct stat status {};
    return ::lstat(path(relative).c_str(), &status) == 0;
  }
  mode_t mode(std::string_view relative) const {
    struct stat status {};
    check(::lstat(path(relative).c_str(), &status), "lstat");
    return status.st_mode & 07777;
  }
  // The names directly in `relative` (sorted).
  std::vector<std::string> list(std::string_view relative = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A descriptor of the folder `relative`, opened without following a link; the caller closes it.
  int openFolder(std::string_view relative = "") const {
    int fd = ::open(path(relative).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path(relative).string());
    return fd;
  }

  // How many descriptors this process has open now.
  static std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  }

private:
  static std::string baseFolder() {
    if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  static void check(int result, const char* what) {
    if (result != 0) throw std::runtime_error(std::string(what) + " failed");
  }
  void makeParents(std::string_view relative) const {
    std::filesystem::create_directories(path(relative).parent_path());
  }
  static void makeFoldersWritable(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
    ::chmod(folder.c_str(), 0700);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) makeFoldersWritable(entry.path());
  }

  std::filesystem::path root_;
};

}  // namespace quandrel::testing
