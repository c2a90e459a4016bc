#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display_services.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// A rectangle of pixels of a picture, from its top-left corner.
struct PixelRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  bool isEmpty() const { return width <= 0 || height <= 0; }
  // The smallest rectangle holding both (the other one when either is empty).
  PixelRect united(const PixelRect& other) const;
  // The part inside `bounds`; empty when none.
  PixelRect clipped(const PixelRect& bounds) const;
  std::int64_t area() const { return isEmpty() ? 0 : width * height; }

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// One captured picture: 32-bit BGRA (byte order B, G, R, A; alpha 255 for
// screen content), rows top-down, `stride` bytes apart. The pixels are shared
// and never written after delivery, so a frame is cheap to copy and may be
// kept on any thread.
struct ScreenFrame {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t stride = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  // Uptime seconds (steady clock) at which the picture was read.
  double captureUptime = 0;
  // Uptime seconds at which the change it shows was reported by the display
  // server; absent when it came without a change report (the first frame, a
  // frame after a resize).
  std::optional<double> displayUptime;
  // The part of the picture that shows the captured content, in pixels of
  // the picture; the whole picture for a display.
  DisplayBounds contentRect;
  // Numbers the pictures every stream of this process reads, from 1 in the
  // order they were read; 0 for a picture made otherwise.
  std::uint64_t sequence = 0;
  // What changed, so that a consumer that kept its work on an earlier
  // picture may redo only the changed part: every pixel outside `changed` is
  // the same as in the picture numbered `changedSince` (of the same stream
  // and size). 0 when that is not known: the whole picture counts as new.
  std::uint64_t changedSince = 0;
  std::vector<PixelRect> changed;
  // Longer lists of changes are kept as the one rectangle around them.
  static constexpr std::size_t kMaximumChangedRects = 32;

  // Byte size agrees with width, height and stride, each positive.
  bool isValid() const;
  // Takes over the change report of `skipped`, the picture before this one
  // that its consumer never looked at: this picture then tells its changes
  // against the picture `skipped` was compared with. When `skipped` is not
  // this picture's `changedSince`, nothing is known any more.
  void follow(const ScreenFrame& skipped);
  // Forgets the change report (the pixels were changed after capture).
  void forgetChanges() {
    changedSince = 0;
    changed.clear();
  }
};

// The next number for ScreenFrame::sequence (thread-safe).
std::uint64_t nextScreenFrameSequence();

// A display that can be captured (on X11: an active RandR output, or the
// whole root window where RandR reports nothing).
struct CaptureDisplay {
  std::uint32_t id = 0;
  // Size in points and in pixels (equal on X11: one point per pixel).
  double pointWidth = 0;
  double pointHeight = 0;
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  // Position of the display on the screen, in pixels.
  std::int64_t originX = 0;
  std::int64_t originY = 0;
  bool active = true;
  bool asleep = false;

  friend bool operator==(const CaptureDisplay&, const CaptureDisplay&) = default;
};

// A window that can be captured, as this machine lists it. A window to
// capture is always one of these: callers look a window number up here and
// never hand an outside number to `createStream`.
struct CaptureWindow {
  std::uint32_t id = 0;
  // The window's title, plain text for display only.
  std::string title;
  // Frame in points on the screen.
  DisplayBounds frame;
  bool onScreen = true;

  friend bool operator==(const CaptureWindow&, const CaptureWindow&) = default;
};

// What can be captured now.
struct ShareableContent {
  std::vector<CaptureDisplay> displays;
  std::vector<CaptureWindow> windows;
  // The id of the main display; 0 when there is none.
  std::uint32_t mainDisplay = 0;

  friend bool operator==(const ShareableContent&, const ShareableContent&) = default;
};

// A separate top-level window shown with a captured window and belonging to
// it: a dialog that names it as its owner, or a popup or menu of the same
// program over it. (The window's own subwindows are part of its picture.)
struct CaptureChildWindow {
  std::uint32_t id = 0;
  // Frame in points, from the parent window's top-left corner.
  DisplayBounds frame;

  friend bool operator==(const CaptureChildWindow&, const CaptureChildWindow&) = default;
};

// The child windows of one window now, bottom to top in stacking order, with
// the parent window's own size in points.
struct CaptureChildWindows {
  double parentWidth = 0;
  double parentHeight = 0;
  std::vector<CaptureChildWindow> children;

  friend bool operator==(const CaptureChildWindows&, const CaptureChildWindows&) = default;
};

// What a stream captures: a display, a window from the content list, or a
// child window of such a window (`parent`) as `childWindows` lists it. A
// window's stream ends when the window is hidden; a child window's stream
// stays while the child is hidden (it delivers nothing then) and delivers
// again once the child is shown again, so a menu that opens again needs no
// new stream.
struct CaptureTarget {
  enum class Kind { display, window, childWindow };
  Kind kind = Kind::display;
  std::uint32_t id = 0;
  // For a child window: the listed window it belongs to.
  std::uint32_t parent = 0;

  friend bool operator==(const CaptureTarget&, const CaptureTarget&) = default;
};

// How a stream delivers its pictures.
struct CaptureStreamConfiguration {
  // Output size in pixels; the source is scaled to it.
  std::int64_t width = 0;
  std::int64_t height = 0;
  // At most this many frames a second (at least 1).
  std::int64_t framesPerSecond = 60;
  // Display capture draws the pointer into the picture.
  bool showsCursor = true;
  // Window capture: the part of the window captured, in points from its
  // top-left corner; absent means the whole window.
  std::optional<DisplayBounds> sourceRect;
  // Window capture: the window is scaled to fit the output size keeping its
  // aspect; otherwise it is drawn at one pixel per point, cut at the output
  // size, and `contentRect` says where it lies.
  bool scalesToFit = false;

  friend bool operator==(const CaptureStreamConfiguration&, const CaptureStreamConfiguration&) = default;
};

// The pointer's picture: premultiplied BGRA, `width` x `height`, rows
// packed; `hotX`, `hotY` the hot spot from the top-left corner; `x`, `y` the
// pointer's position on the screen in pixels.
struct CursorImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t hotX = 0;
  std::int64_t hotY = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::vector<std::uint8_t> pixels;

  friend bool operator==(const CursorImage&, const CursorImage&) = default;
};

// Capturing the screen, one display or one window at a time.
//
// Threads: every call may be made from any thread and returns at once
// unless stated. Completions and stream callbacks run on the Executor the
// service was made for, never inline within the call that asked for them.
//
// Lifetime: streams are RAII. Destroying a stream ends its capture and its
// grab thread before the destructor returns; destroyed on the callback
// executor, none of its callbacks runs afterwards, not even one already
// posted. A stream may outlive the service.
class ScreenCapture {
public:
  // At least this often a display's stream sends a picture, changed or not.
  static constexpr double kDisplayRefreshSeconds = 1.0;

  class Stream {
  public:
    // Told what a stream produces, on the service's executor.
    struct Handlers {
      // A new picture. Pictures come when the captured content changed, at
      // most `framesPerSecond` a second, plus one right after the start;
      // a display's stream also sends its unchanged picture again once no
      // picture came for `kDisplayRefreshSeconds`, so a viewer can tell a
      // still screen from a stalled one.
      std::function<void(ScreenFrame)> frame;
      // The capture ended by itself (the window closed, the display server
      // went away); nothing follows.
      std::function<void(PlatformError)> stopped;
    };

    virtual ~Stream() = default;
    // Starts capturing; `completion` gets the error when it cannot start
    // (then nothing else follows). Called once.
    virtual void start(std::function<void(std::optional<PlatformError>)> completion) = 0;
    // Replaces the configuration of a running stream; `completion` gets the
    // error when it could not be applied (the old one stays in force).
    virtual void update(CaptureStreamConfiguration configuration,
                        std::function<void(std::optional<PlatformError>)> completion) = 0;
  };

  virtual ~ScreenCapture() = default;

  // Whether this process may read the screen. Blocking, quick.
  virtual bool preflightPermission() = 0;
  // The displays and windows that can be captured now; `completion` once.
  virtual void shareableContent(
      std::function<void(std::expected<ShareableContent, PlatformError>)> completion) = 0;
  // A stream of `target` (a display or window from `shareableContent`),
  // not yet started; an error when it cannot be set up (unknown target).
  virtual Created<Stream> createStream(CaptureTarget target, CaptureStreamConfiguration configuration,
                                       Stream::Handlers handlers) = 0;
  // The pointer's picture and position now; absent when it cannot be read.
  // Blocking, one round trip.
  virtual std::optional<CursorImage> cursorImage() = 0;

  // Tells when the child windows of one window may have changed, for as
  // long as it lives. Destroyed on the service's executor, no call of its
  // `changed` runs afterwards.
  class ChildWindowWatch {
  public:
    virtual ~ChildWindowWatch() = default;
  };

  // Whether `childWindows` can list child windows here at all.
  virtual bool listsChildWindows() { return false; }
  // The child windows of `window` (a window from `shareableContent`); an
  // error when the window is gone or children cannot be listed. Blocking,
  // a few round trips.
  virtual std::expected<CaptureChildWindows, PlatformError> childWindows(std::uint32_t window) {
    (void)window;
    return std::unexpected(PlatformError::unavailable("child windows cannot be listed"));
  }
  // Calls `changed` on the service's executor, soon after top-level windows
  // were shown, hidden, moved, resized, restacked or closed (several such
  // changes may come as one call), so that `childWindows` of `window` is
  // asked again then instead of on a timer. An error where changes cannot be
  // watched: the caller asks on a timer.
  virtual Created<ChildWindowWatch> watchChildWindows(std::uint32_t window, std::function<void()> changed) {
    (void)window;
    (void)changed;
    return std::unexpected(PlatformError::unavailable("child windows cannot be watched"));
  }
};

}  // namespace quandrel::platform
