#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "platform/platform_error.h"

namespace quandrel::platform {

// A window of the desktop's file manager, as the window system names it.
struct FileManagerWindow {
  // The process that shows the window (the window's _NET_WM_PID), or 0 when
  // the window does not say.
  std::int32_t processId = 0;
  // The window system's identifier of the window (an X window), or 0 when
  // unknown.
  std::uint64_t windowId = 0;
  // The window's object path and its program's session-bus connection as
  // the window itself publishes them (GTK programs do); empty when unknown.
  std::string objectPath;
  std::string busName;

  friend bool operator==(const FileManagerWindow&, const FileManagerWindow&) = default;
};

// What the file manager says about one of its windows.
struct FileManagerAnswer {
  // The keyboard focus is in a text field of the window (renaming an item,
  // typing a search): a paste there belongs to the field, not to a folder.
  bool editing = false;
  // The folder the window shows, as the file manager states it: a "file:"
  // URI, an absolute path, or a location of another scheme ("trash:///").
  // Outside text: parse it, never run or format it. Empty when `editing`.
  std::string location;

  friend bool operator==(const FileManagerAnswer&, const FileManagerAnswer&) = default;
};

// Asks the desktop's file manager which folder one of its windows shows,
// through the file manager's own interface. A folder is never guessed from a
// window's title or class.
//
// Threads: `shownFolder` blocks its caller until the file manager answers or
// `timeout` has passed; call it on a queue of its own, never on the main
// queue. It has no callbacks. Thread-safe.
class FileManagerBridge {
public:
  virtual ~FileManagerBridge() = default;

  // The folder `window` shows. Fails with `unavailable` when no file manager
  // offers such an interface (or it does not know the window), and with
  // `failed` when the one that does cannot be trusted (another user, another
  // process than the window's), answers wrongly or not in time. On either
  // failure the caller asks the person for the folder instead.
  virtual std::expected<FileManagerAnswer, PlatformError> shownFolder(const FileManagerWindow& window,
                                                                      std::chrono::milliseconds timeout) = 0;
};

}  // namespace quandrel::platform
