#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/folder_opener.h"

namespace quandrel::platform {

// A folder opener that starts nothing: it records every folder it was asked
// to open and answers with the failure a test set. Thread-safe.
class FakeFolderOpener final : public FolderOpener {
public:
  std::expected<void, PlatformError> open(const std::filesystem::path& folder) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(folder);
    if (failure_) return std::unexpected(*failure_);
    return {};
  }

  // Knob: while set, every open fails with `failure` (it is still recorded).
  void failOpening(std::optional<PlatformError> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  // Every folder asked for, oldest first.
  std::vector<std::filesystem::path> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

private:
  mutable std::mutex mutex_;
  std::optional<PlatformError> failure_;
  std::vector<std::filesystem::path> opened_;
};

}  // namespace quandrel::platform
