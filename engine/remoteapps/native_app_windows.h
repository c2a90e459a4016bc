#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/remote_application_window.h"
#include "platform/window_access.h"
#include "runtime/logger.h"
#include "runtime/scheduler.h"

namespace quandrel {

// The sharing machine's queries and actions on other applications' real
// windows, over the window manager (platform::WindowAccess): an
// application's windows, which of them are documents, how a listed window
// is described to a peer, reading one again, whether it is frontmost and
// focused, raising and resizing it.
//
// Every window the manager lists has its number, process, type and frame in
// one place, so a window is always named by its number (no matching by
// geometry is needed).
//
// Threads: every query blocks on the display server and may run on any
// thread. `raise` starts on the calling thread; its checks and its
// completion run where the scheduler's timers fire (the main queue in the
// program).
class NativeAppWindows {
public:
  // Raising: this many checks, each this long after the step before.
  static constexpr int kRaiseChecks = 10;
  static constexpr double kRaiseCheckInterval = 0.03;
  // A listed window's title: at most this many user-perceived characters
  // and this many UTF-8 bytes, cut between characters.
  static constexpr std::size_t kTitleCharacters = 256;
  static constexpr std::size_t kTitleBytes = RemoteApplicationWindow::kMaximumTitleBytes;
  // The title of a window that has none.
  static constexpr std::string_view kUntitled = "Window";
  static constexpr std::string_view kLogCategory = "app-focus";

  // What input for a shared window meets now (see `inputTarget`).
  struct InputTarget {
    // The window read again, as `current` without a process gives it.
    std::optional<RemoteApplicationWindow> current;
    // As `isFrontmost` answers.
    bool frontmost = false;
    // Keys typed now reach the window: it is the active one, or the active
    // one is a dialog of its application (one the window opened).
    bool holdsKeyboard = false;
  };

  // One shown window of a process, as the focus test sees it.
  struct VisibleWindow {
    std::uint32_t id = 0;
    DisplayPacket bounds;
    friend bool operator==(const VisibleWindow&, const VisibleWindow&) = default;
  };

  // `scheduler` times the raise checks and must outlive every raise.
  NativeAppWindows(std::shared_ptr<platform::WindowAccess> access, Scheduler& scheduler);

  // The process's managed windows, front to back.
  std::vector<platform::AccessWindow> inventory(std::int32_t pid) const;
  // The process's windows a person sees: shown, on layer 0, not invisible,
  // at least 160 by 100 points; front to back.
  std::vector<VisibleWindow> visibleWindows(std::int32_t pid) const;
  // `window` read again: the same record with its bounds now; absent when
  // it is gone, belongs to another process (`pid`; without one, another
  // application), is not shown while `requireOnScreen`, or is no longer a
  // valid record.
  std::optional<RemoteApplicationWindow> current(const RemoteApplicationWindow& window, bool requireOnScreen,
                                                 std::optional<std::int32_t> pid) const;
  // `current` of each window (without a process), read in one batch; the
  // windows it gives absent are left out.
  std::vector<RemoteApplicationWindow> current(const std::vector<RemoteApplicationWindow>& windows,
                                               bool requireOnScreen) const;
  // A document window: a normal window or a dialog, not an auxiliary one.
  static bool isDocument(const platform::AccessWindow& window);
  // Pixels per point of the screen showing `frame`, within 1...4.
  double backingScale(const platform::DisplayBounds& frame) const;
  // The record a peer gets of a listed window of application `bundle`.
  RemoteApplicationWindow describe(const platform::AccessWindow& window, const std::string& bundle) const;
  // A listed window's title: cut to 256 characters and 1024 bytes at a
  // character boundary, so that a long title never invalidates the record;
  // "Window" when it has none.
  static std::string title(const std::optional<std::string>& title);
  // The active window belongs to the window's application.
  bool isFrontmost(const RemoteApplicationWindow& window) const;
  // Another application's window is active (one that cannot be read counts
  // as another's). None active is no other application: a window manager
  // leaves none active for a moment when the focus moves between two
  // windows, a window and its dialog among them.
  bool anotherApplicationActive(const RemoteApplicationWindow& window) const;
  // The window is the active one (and belongs to process `pid`, or without
  // one to its application).
  bool isFocused(const RemoteApplicationWindow& window, std::optional<std::int32_t> pid) const;
  // What input for the window meets now: the active window asked for once,
  // and it and the window read in one batch (each input a shared window
  // receives is checked so, and each wait for the display server adds to
  // its delay).
  InputTarget inputTarget(const RemoteApplicationWindow& window) const;
  // The window `id` is one of application `bundle`'s.
  bool belongsToApplication(std::uint32_t id, const std::string& bundle) const;
  // Brings the window to the front with the keyboard focus: asks the
  // manager, then checks every 30 ms, asking again, up to ten times.
  // `shouldContinue` is asked before the first request and before every
  // check; false ends the raise with false. `completion` is called exactly
  // once: at once when the raise cannot start or the window is focused
  // already, else from a check.
  void raise(const RemoteApplicationWindow& window, std::function<bool()> shouldContinue,
             std::function<void(bool raised)> completion);
  // Asks for the window's new size (its origin is not applied); false for a
  // size outside RemoteApplicationWindow::validResize, a window that is gone
  // or not `pid`'s, or a request that could not be sent.
  bool resize(const RemoteApplicationWindow& window, const DisplayPacket& frame, std::optional<std::int32_t> pid) const;
  // The frontmost shown window at a point of the screen.
  std::optional<std::uint32_t> windowAt(double x, double y) const;
  // A menu or popup of the window (not listed by the manager) at a point of
  // the screen.
  bool popupAt(const RemoteApplicationWindow& window, double x, double y) const;

private:
  struct Raise;
  std::optional<RemoteApplicationWindow> refreshed(const platform::AccessWindow& read,
                                                   const RemoteApplicationWindow& window, bool requireOnScreen,
                                                   std::optional<std::int32_t> pid) const;
  bool belongs(const platform::AccessWindow& read, const RemoteApplicationWindow& window,
               std::optional<std::int32_t> pid) const;
  // Whether the active window, read as `active` (absent when it could not
  // be read), is one of the window's application.
  static bool frontmostWith(const std::optional<platform::AccessWindow>& active, const RemoteApplicationWindow& window);
  void later(std::shared_ptr<Raise> raise, int left);
  void check(std::shared_ptr<Raise> raise, int left);

  std::shared_ptr<platform::WindowAccess> access_;
  Scheduler& scheduler_;
  Logger logger_{std::string(kLogCategory)};
  std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

}  // namespace quandrel
