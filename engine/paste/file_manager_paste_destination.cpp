#include "engine/paste/file_manager_paste_destination.h"

#include <sys/stat.h>

#include <chrono>
#include <utility>
#include <vector>

#include "core/file_transfer_error.h"
#include "engine/fileio/file_url.h"
#include "engine/fileio/folder_opening.h"
#include "runtime/app_localization.h"
#include "runtime/error.h"
#include "runtime/logger.h"

namespace quandrel {

namespace {

const Logger& logger() {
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
                                                         Executor& destinationQueue, Executor& mainQueue,
                                                         Timing timing)
    : bridge_(std::move(bridge)),
      chooser_(std::move(chooser)),
      destinationQueue_(destinationQueue),
      mainQueue_(mainQueue),
      timing_(timing) {}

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

void FileManagerPasteDestination::resolve(const platform::FileManagerWindow& window, Completion done) {
  if (running_) {
    mainQueue_.async([done = std::move(done)] { done({.declined = true, .diagnostic = "busy"}); });
    return;
  }
  running_ = std::move(done);
  const auto timeout = std::chrono::milliseconds(static_cast<long long>(timing_.fileManagerAnswer * 1000));
  destinationQueue_.async([self = shared_from_this(), window, timeout] {
    if (!self->bridge_) {
      return self->answered(std::unexpected(platform::PlatformError::unavailable("no file manager bridge")));
    }
    self->answered(self->bridge_->shownFolder(window, timeout));
  });
}

// On the destination queue.
void FileManagerPasteDestination::answered(
    std::expected<platform::FileManagerAnswer, platform::PlatformError> answer) {
  if (!answer) {
    logger().notice("The file manager cannot say which folder to paste into ({}); asking the person",
                    {pub(answer.error().reason)});
    mainQueue_.async([self = shared_from_this()] { self->askChooser(); });
  } else if (answer->editing) {
    finish({.isEditing = true, .diagnostic = "editing"});
  } else {
    finish(folderResult(usableFolder(answer->location), "file-manager", "file-manager-location"));
  }
}

void FileManagerPasteDestination::askChooser() {
  if (!chooser_) return finish({.diagnostic = "no-chooser"});
  // Held by the chooser until the person answers, so the resolution ends.
  chooser_->chooseFolder(AppLocalization::string(kChooserTitle, "Title of the folder chooser of a paste"),
                         [self = shared_from_this()](std::optional<std::filesystem::path> folder) {
                           self->chosen(std::move(folder));
                         });
}

void FileManagerPasteDestination::chosen(std::optional<std::filesystem::path> folder) {
  if (!folder) return finish({.declined = true, .diagnostic = "chooser-cancelled"});
  destinationQueue_.async([self = shared_from_this(), folder = std::move(*folder)] {
    self->finish(folderResult(usableFolder(folder.native()), "chooser", "chooser"));
  });
}

void FileManagerPasteDestination::finish(Result result) {
  mainQueue_.async([self = shared_from_this(), result = std::move(result)]() mutable {
    auto done = std::exchange(self->running_, nullptr);
    if (done) done(std::move(result));
  });
}

void FileManagerPasteDestination::accept(std::filesystem::path folder, Completion done) {
  destinationQueue_.async([self = shared_from_this(), folder = std::move(folder), done = std::move(done)]() mutable {
    auto result = folderResult(usableFolder(folder.native()), "desktop-action", "desktop-action");
    self->mainQueue_.async([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  });
}

}  // namespace quandrel
