#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_error.h"
#include "runtime/bytes.h"

namespace quandrel::platform {

// One application that shows windows now, as the person would name it.
struct RunningApplication {
  // Its identity (on X11: _GTK_APPLICATION_ID of its windows, else their
  // WM_CLASS class). Never empty.
  std::string identifier;
  // Its name for people: the Name of its desktop entry (matched by
  // StartupWMClass, else by the entry's file name), else the instance name
  // of its WM_CLASS; empty when it has none. Well-formed UTF-8, plain text.
  std::string name;
  // The processes its windows name, in the order their windows were first
  // listed; each window says its own.
  std::vector<std::int32_t> processes;
  // It has a normal window listed on the task bar (the others are
  // accessories: panels, docks, tool windows).
  bool regular = false;
  // Every one of its windows is minimised.
  bool hidden = false;
  // Its windows are this program's own: made by this process or marked as
  // the main program's.
  bool ownProgram = false;
  // Its windows are marked as a viewer's this program started.
  bool generatedViewer = false;

  friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The applications that show windows now and hearing when one starts,
// quits or comes to the front. Needs a window manager that follows the
// Extended Window Manager Hints; without one no application is listed.
//
// Threads: `applications` and `iconPng` may be called from any thread and
// block until answered. A watch's callback runs on the Executor the service
// was made for (Platform::createRunningApplications), never inline within
// `watch`.
//
// Lifetime: destroying a Watch ends it; destroyed on the callback executor,
// none of its callbacks runs afterwards. A watch may outlive the service.
class RunningApplications {
public:
  enum class Notice {
    launched,              // an application showed its first window
    terminated,            // an application's last window went away
    activated,             // another window came to the front
    windowManagerChanged,  // a window manager started or went away
  };

  class Watch {
  public:
    virtual ~Watch() = default;
  };

  virtual ~RunningApplications() = default;

  // The applications in the order they first showed a window.
  virtual std::vector<RunningApplication> applications() = 0;
  // The application's icon as PNG of at most `maximumBytes` bytes (from its
  // windows, else from its desktop entry); absent when it has none that fits.
  virtual std::optional<Bytes> iconPng(std::string_view identifier, std::size_t maximumBytes) = 0;
  // Tells `notice` what happens from now on.
  virtual Created<Watch> watch(std::function<void(Notice)> notice) = 0;
};

}  // namespace quandrel::platform
