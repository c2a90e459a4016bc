#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/folder_opener.h"

namespace quandrel::platform {

// A folder opener that starts nothing: it records every folder it was asked
// to open and every item to reveal, and answers at once (inline) with the
// failure a test set, else as a file manager would. FakePlatform hands it
// out behind a FolderOpenerChain, which checks the paths and posts the
// outcome to the service's queue. Thread-safe.
class FakeFolderOpener final : public FolderOpener {
public:
  void open(const std::filesystem::path& folder, Completion done) override { answer(opened_, folder, done); }
  void reveal(const std::filesystem::path& item, Completion done) override { answer(revealed_, item, done); }

  // Knob: while set, every request fails with `failure` (it is still recorded).
  void failOpening(std::optional<PlatformError> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  // Every folder asked for, oldest first.
  std::vector<std::filesystem::path> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // Every item to reveal, oldest first.
  std::vector<std::filesystem::path> revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
  }

private:
  void answer(std::vector<std::filesystem::path>& record, const std::filesystem::path& path, const Completion& done) {
    std::optional<PlatformError> failure;
    {
      std::lock_guard lock(mutex_);
      record.push_back(path);
      failure = failure_;
    }
    if (failure) return done(std::unexpected(*failure));
    done(FolderShown::inFileManager);
  }

  mutable std::mutex mutex_;
  std::optional<PlatformError> failure_;
  std::vector<std::filesystem::path> opened_;
  std::vector<std::filesystem::path> revealed_;
};

}  // namespace quandrel::platform
