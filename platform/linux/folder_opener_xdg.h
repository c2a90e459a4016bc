#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/folder_opener.h"

namespace quandrel::platform {

// Opens a folder with the desktop's default handler: runs `program` (found
// on PATH, "xdg-open" in the program) with the folder as its one argument,
// through posix_spawn, so no shell ever sees the path. `reveal` opens the
// item's folder (a default handler cannot select).
//
// The outcome is known from the program: it ended with status 0 (it handed
// the folder on), or it still runs after `patience` (some desktops run the
// file manager in its place, until that window closes): shown. A program
// that cannot start, or ends with another status (no handler for folders),
// fails. A waiter thread reaps the child and completes, on its own thread.
// The path is not checked here (FolderOpenerChain does).
class FolderOpenerXdg final : public FolderOpener {
public:
  static constexpr const char* kProgram = "xdg-open";
  static constexpr std::chrono::milliseconds kPatience{2000};

  explicit FolderOpenerXdg(std::string program = kProgram, std::chrono::milliseconds patience = kPatience)
      : program_(std::move(program)), patience_(patience) {}

  void open(const std::filesystem::path& folder, Completion done) override;
  void reveal(const std::filesystem::path& item, Completion done) override;

private:
  std::string program_;
  std::chrono::milliseconds patience_;
};

}  // namespace quandrel::platform
