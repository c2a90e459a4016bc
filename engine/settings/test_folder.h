#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/bytes.h"
#include "runtime/atomic_file.h"

namespace quandrel {

// A fresh private folder for one test, removed with everything in it.
class TestFolder {
public:
  TestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quandrel-pairing-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write(const std::string& name, std::string_view text) const {
    writeFileAtomically(path_ / name, bytesOf(text));
  }
  std::string read(const std::string& name) const {
    return std::string(textOf(readFileBounded(path_ / name, 1 << 24)));
  }
  // The number of entries in the folder.
  std::size_t entryCount() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_)) ++count;
    return count;
  }

private:
  std::filesystem::path path_;
};

}  // namespace quandrel
