#include "engine/paste/file_manager_paste_destination.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/file_transfer_error.h"
#include "engine/fileio/file_url.h"
#include "engine/fileio/folder_opening.h"
#include "runtime/error.h"
#include "runtime/logger.h"

namespace quandrel {

namespace {

const Logger& fileTransferLogger() {
  static const Logger instance("file-transfer");
  return instance;
}

using Result = FileManagerPasteDestination::Result;

// A folder found by `source`, reported as `found`, or the failure of
// `source` to name a usable one.
Result folderResult(std::optional<std::filesystem::path> folder, std::string_view source, std::string_view found) {
  if (!folder) return {.diagnostic = std::string(source) + "-no-filesystem-destination"};
  return {.folder = std::move(folder), .diagnostic = std::string(found)};
}

}  // namespace

std::shared_ptr<FileManagerPasteDestination> FileManagerPasteDestination::make(
    std::shared_ptr<platform::FileManagerBridge> bridge, std::shared_ptr<platform::FolderChooser> chooser,
    Executor& destinationQueue, Executor& mainQueue, Timing timing) {
  return std::make_shared<FileManagerPasteDestination>(std::move(bridge), std::move(chooser), destinationQueue,
                                                       mainQueue, timing);
}

FileManagerPasteDestination::FileManagerPasteDestination(std::shared_ptr<platform::FileManagerBridge> bridge,
                                                         std::shared_ptr<platform::FolderChooser> chooser,
                                                         Executor& destinationQueue, Executor& mainQueue, Timing timing)
    : bridge_(std::move(bridge)),
      chooser_(std::move(chooser)),
      destinationQueue_(destinationQueue),
      mainQueue_(mainQueue),
      timing_(timing) {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    homeFolder = home;
  } else if (const passwd* account = ::getpwuid(::getuid()); account != nullptr && account->pw_dir != nullptr) {
    homeFolder = account->pw_dir;
  }
}

std::optional<std::filesystem::path> FileManagerPasteDestination::usableFolder(std::string_view location) {
  std::optional<std::vector<std::string>> components;
  if (location.starts_with('/')) {
    if (location.find('\0') != std::string_view::npos) return std::nullopt;
    components = fileio::absoluteComponents(std::filesystem::path(location));
  } else {
    components = fileio::fileUrlComponents(location);
  }
  if (!components) return std::nullopt;
  try {
    const auto folder = fileio::openFolderByPath(*components);
    struct stat facts {};
    if (::fstat(folder.get(), &facts) != 0 || !S_ISDIR(facts.st_mode)) return std::nullopt;
  } catch (const Error<FileTransferError>&) {
    return std::nullopt;
  }
  std::filesystem::path folder("/");
  for (const auto& component : *components) folder /= component;
  return folder;
}

FileManagerPasteDestination::Answer FileManagerPasteDestination::ask(
    const platform::FileManagerWindow& window) const {
  if (!bridge_) return std::unexpected(platform::PlatformError::unavailable("no file manager bridge"));
  const auto timeout = std::chrono::milliseconds(static_cast<long long>(timing_.fileManagerAnswer * 1000));
  return bridge_->shownFolder(window, timeout);
}

std::optional<Result> FileManagerPasteDestination::fromAnswer(const Answer& answer) {
  if (!answer) {
    fileTransferLogger().notice("The file manager cannot say which folder to paste into ({}); asking the person",
                    {pub(answer.error().reason)});
    return std::nullopt;
  }
  if (answer->editing) return Result{.isEditing = true, .diagnostic = "editing"};
  return folderResult(usableFolder(answer->location), "file-manager", "file-manager-location");
}

Result FileManagerPasteDestination::fromChoice(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return {.declined = true, .diagnostic = "chooser-cancelled"};
  return folderResult(usableFolder(folder->native()), kChosenDiagnostic, "chooser");
}

void FileManagerPasteDestination::resolve(const platform::FileManagerWindow& window, Completion done) {
  if (running_) {
    mainQueue_.async([done = std::move(done)] { done({.declined = true, .diagnostic = "busy"}); });
    return;
  }
  running_ = std::move(done);
  destinationQueue_.async([self = shared_from_this(), window] { self->answered(self->ask(window)); });
}

// On the destination queue.
void FileManagerPasteDestination::answered(const Answer& answer) {
  if (auto result = fromAnswer(answer)) return finish(std::move(*result));
  mainQueue_.async([self = shared_from_this()] { self->askChooser(); });
}

void FileManagerPasteDestination::askChooser() {
  if (!chooser_) return finish({.diagnostic = "no-chooser"});
  // Held by the chooser until the person answers, so the resolution ends.
  chooser_->chooseFolder(
      chooserTitle ? chooserTitle() : std::string(), lastFolder_.value_or(homeFolder),
      [self = shared_from_this()](std::optional<std::filesystem::path> folder) { self->chosen(std::move(folder)); });
}

void FileManagerPasteDestination::chosen(std::optional<std::filesystem::path> folder) {
  if (!folder) return finish(fromChoice(folder));
  destinationQueue_.async([self = shared_from_this(), folder = std::move(folder)] {
    self->finish(fromChoice(folder));
  });
}

void FileManagerPasteDestination::finish(Result result) {
  mainQueue_.async([self = shared_from_this(), result = std::move(result)]() mutable {
    self->remember(result);
    auto done = std::exchange(self->running_, nullptr);
    if (done) done(std::move(result));
  });
}

void FileManagerPasteDestination::remember(const Result& result) {
  if (result.folder) lastFolder_ = result.folder;
}

void FileManagerPasteDestination::accept(std::filesystem::path folder, Completion done) {
  destinationQueue_.async([self = shared_from_this(), folder = std::move(folder), done = std::move(done)]() mutable {
    auto result = folderResult(usableFolder(folder.native()), "desktop-action", "desktop-action");
    self->mainQueue_.async([self, done = std::move(done), result = std::move(result)]() mutable {
      self->remember(result);
      done(std::move(result));
    });
  });
}

}  // namespace quandrel
