#pragma once

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file_manager_bridge.h"

namespace quandrel::platform {

// A file manager that answers what the test set: every window gets the same
// answer (by default `unavailable`, as a desktop whose file manager says
// nothing). Records every question. Thread-safe.
class FakeFileManagerBridge final : public FileManagerBridge {
public:
  struct Question {
    FileManagerWindow window;
    std::chrono::milliseconds timeout;
  };

  std::expected<FileManagerAnswer, PlatformError> shownFolder(const FileManagerWindow& window,
                                                              std::chrono::milliseconds timeout) override {
    std::lock_guard lock(mutex_);
    questions_.push_back({window, timeout});
    return answer_;
  }

  // Knob: the answer to every later question.
  void answerWith(std::expected<FileManagerAnswer, PlatformError> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // Knob: the window shows `location`.
  void showLocation(std::string location) { answerWith(FileManagerAnswer{.location = std::move(location)}); }

  // Every question asked, oldest first.
  std::vector<Question> questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
  }

private:
  mutable std::mutex mutex_;
  std::expected<FileManagerAnswer, PlatformError> answer_ =
      std::unexpected(PlatformError::unavailable("no file manager in the fake"));
  std::vector<Question> questions_;
};

}  // namespace quandrel::platform
