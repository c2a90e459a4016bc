#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_manager_bridge.h"
#include "platform/folder_chooser.h"
#include "runtime/executor.h"

namespace quandrel {

// Finds the folder a paste of a peer's files goes into: the folder a file
// manager window shows, asked of the file manager itself; where the file
// manager cannot say, the folder the person picks in a chooser; or the folder
// the desktop action "Paste from Quandrel" names. Every folder, whoever named
// it, is used only once it opened from "/" one component at a time without
// following a link (fileio::openFolderByPath) and is a directory.
//
// Threads: every public function is called on the main queue, and every
// completion runs there exactly once, never inside the call. The file
// manager is asked, and folders are opened, on the destination queue
// ("com.brightwerks.Quandrel.finder-destination"), which may block for up
// to `Timing::fileManagerAnswer`. Only one resolution runs at a time.
class FileManagerPasteDestination : public std::enable_shared_from_this<FileManagerPasteDestination> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.finder-destination";
  // The diagnostic of a folder the person picked in the chooser.
  static constexpr std::string_view kChosenDiagnostic = "chooser";

  // The outcome of one resolution.
  struct Result {
    // The folder to paste into: absolute, no "." or ".." components; present
    // only on success.
    std::optional<std::filesystem::path> folder;
    // The focus is in a text field of the file manager: the paste is not for
    // a folder, and nothing is to be said.
    bool isEditing = false;
    // The person closed the chooser, or another resolution was running:
    // nothing to paste and nothing to say.
    bool declined = false;
    // One word, or word=detail, naming the outcome, for the log:
    //   "editing", "file-manager-location", "chooser", "desktop-action" (a
    //   folder); "file-manager-no-filesystem-destination",
    //   "chooser-no-filesystem-destination",
    //   "desktop-action-no-filesystem-destination" (a folder was named that
    //   cannot be used); "no-chooser" (the file manager could not say and no
    //   chooser exists); "chooser-cancelled", "busy" (declined).
    std::string diagnostic;

    friend bool operator==(const Result&, const Result&) = default;
  };
  using Completion = std::function<void(Result)>;

  struct Timing {
    // How long the file manager may take to say which folder a window shows:
    // it answers from memory, so a longer wait means it hangs, and the person
    // then gets the chooser.
    double fileManagerAnswer = 5.0;
  };

  // `bridge` (optional: without one the file manager never says) is used on
  // `destinationQueue` only; `chooser` (optional: without
  // one a file manager that cannot say ends the resolution) on `mainQueue`
  // only. Both queues must outlive the object and every completion.
  static std::shared_ptr<FileManagerPasteDestination> make(std::shared_ptr<platform::FileManagerBridge> bridge,
                                                           std::shared_ptr<platform::FolderChooser> chooser,
                                                           Executor& destinationQueue, Executor& mainQueue,
                                                           Timing timing);
  static std::shared_ptr<FileManagerPasteDestination> make(std::shared_ptr<platform::FileManagerBridge> bridge,
                                                           std::shared_ptr<platform::FolderChooser> chooser,
                                                           Executor& destinationQueue, Executor& mainQueue) {
    return make(std::move(bridge), std::move(chooser), destinationQueue, mainQueue, Timing{});
  }

  // The chooser's title in the interface language, asked each time a chooser
  // opens (main queue); none: the chooser has no title. Set before the first
  // resolution.
  std::function<std::string()> chooserTitle;
  // Where the chooser opens when no paste has named a folder yet: the
  // person's home ($HOME, else the account's home folder) unless set
  // otherwise before the first resolution. Later choosers open in the last
  // folder a paste went to (the file manager's, the chooser's or the
  // desktop action's); never in the program's working directory.
  std::filesystem::path homeFolder;

  // The folder `window` shows: the file manager's answer, or the chooser's
  // when the file manager cannot say (no interface, untrusted, no answer in
  // time). A second call while one runs completes at once as "busy".
  void resolve(const platform::FileManagerWindow& window, Completion done);

  // The folder the desktop action named (another process's text): a folder
  // only when it passes the same walk. Runs beside a resolution.
  void accept(std::filesystem::path folder, Completion done);

  // The folder `location` names, when it is an absolute path or a local
  // "file:" URI of a directory reached without a link, as an absolute path;
  // nothing otherwise (other schemes, "." or "..", a file, a missing folder,
  // a link anywhere on the way). Blocks on the file system; thread-safe.
  static std::optional<std::filesystem::path> usableFolder(std::string_view location);

  // Only through make.
  FileManagerPasteDestination(std::shared_ptr<platform::FileManagerBridge> bridge,
                              std::shared_ptr<platform::FolderChooser> chooser, Executor& destinationQueue,
                              Executor& mainQueue, Timing timing);

private:
  using Answer = std::expected<platform::FileManagerAnswer, platform::PlatformError>;

  // The file manager's answer for `window`; blocks up to the time-out.
  Answer ask(const platform::FileManagerWindow& window) const;
  // The result of an answer; nothing when the file manager cannot say.
  static std::optional<Result> fromAnswer(const Answer& answer);
  static Result fromChoice(const std::optional<std::filesystem::path>& folder);
  void answered(const Answer& answer);
  void askChooser();
  void chosen(std::optional<std::filesystem::path> folder);
  // Main queue: a resolution found `result`; a folder in it is the last one.
  void remember(const Result& result);
  // Ends the running resolution with `result`, on the main queue.
  void finish(Result result);

  std::shared_ptr<platform::FileManagerBridge> bridge_;
  std::shared_ptr<platform::FolderChooser> chooser_;
  Executor& destinationQueue_;
  Executor& mainQueue_;
  Timing timing_;
  // Main queue only: the completion of the running resolution, and the last
  // folder a resolution found.
  Completion running_;
  std::optional<std::filesystem::path> lastFolder_;
};

}  // namespace quandrel
