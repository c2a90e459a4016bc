#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/folder_chooser.h"

namespace quandrel::platform {

// A chooser the test answers in place of the person: `chooseFolder` only
// records the request; `answer` plays the person's choice (on the test's
// thread, which stands for the main queue), after answering nothing to the
// calls made while the chooser was open. Not thread-safe: main queue only.
class FakeFolderChooser final : public FolderChooser {
public:
  void chooseFolder(const std::string& title, const std::filesystem::path& start, Chosen chosen) override {
    titles_.push_back(title);
    starts_.push_back(start);
    if (pending_) {
      // One chooser at a time: the new call's answer is nothing, given with
      // the next `answer`.
      refused_.push_back(std::move(chosen));
      return;
    }
    pending_ = std::move(chosen);
  }

  // Whether a chooser is open, waiting for `answer`.
  bool isOpen() const { return static_cast<bool>(pending_); }
  // The person picks `folder`, or closes the chooser (nothing). False when
  // no chooser was open.
  bool answer(std::optional<std::filesystem::path> folder) {
    for (auto& refused : std::exchange(refused_, {})) refused(std::nullopt);
    if (!pending_) return false;
    auto chosen = std::exchange(pending_, nullptr);
    chosen(std::move(folder));
    return true;
  }
  // The title of every chooser asked for, oldest first, and the folder each
  // was to open in.
  const std::vector<std::string>& titles() const { return titles_; }
  const std::vector<std::filesystem::path>& starts() const { return starts_; }

private:
  Chosen pending_;
  std::vector<Chosen> refused_;
  std::vector<std::string> titles_;
  std::vector<std::filesystem::path> starts_;
};

}  // namespace quandrel::platform
