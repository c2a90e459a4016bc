#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/video/child_window_rules.h"
#include "engine/video/video_telemetry.h"
#include "engine/video/window_layer_compositor.h"
#include "platform/screen_capture.h"
#include "runtime/executor.h"
#include "runtime/scheduler.h"

namespace quandrel {

// The child windows of a captured window (its dialogs, popups and menus,
// which are top-level windows of their own), each captured by a stream of its
// own and painted over the window's picture, bottom to top, so that a viewer
// sees them where the person at this machine does.
//
// Discovery asks the platform for the window's child windows at start and
// when the platform reports that top-level windows changed (at most every
// kDiscoveryInterval seconds), and otherwise only for a retry or to retire
// a hidden child; where the platform cannot report changes, every
// kDiscoveryInterval seconds. A child that appears gets a stream; one that goes
// is hidden: its picture is dropped at once, and its stream is kept, idle,
// for kHiddenKeptSeconds (at most kHiddenKept such), so that a menu opened
// again shows without a new stream. Only windows the platform lists as the
// captured window's children are ever captured.
//
// Retries: a child that cannot be captured now (it went between discovery
// and capture, or has no size) is tried again after kMissingRetryDelay; one
// whose stream failed to start or stopped by itself after kFailedRetryDelay,
// with a new stream.
//
// Limits (child_window_rules.h): more than kMaximumChildren children, or a
// new or resized child that would take the child streams past kPixelBudget
// pixels together, end the child capture and report `onFailure` once (the
// window capture then ends).
//
// Measurements (through the telemetry, when given): "child_discovery" (one
// listing), "child_first_frame" (from a child's new stream, or its showing
// again, to its first picture drawn) and "child_compose" (one `render`).
//
// Threads: everything runs on the capture queue given at construction (the
// platform service must deliver there too); no lock. `onChanged` and
// `onFailure` run there.
//
// Lifetime: made with `make` (a shared_ptr); timers and stream callbacks hold
// it weakly. `stop` ends discovery and destroys every child stream.
class IndependentWindowChildren : public std::enable_shared_from_this<IndependentWindowChildren> {
public:
  static constexpr std::size_t kMaximumChildren = ChildWindowRules::kMaximumChildren;
  static constexpr std::int64_t kMaximumPixels = ChildWindowRules::kPixelBudget;
  static constexpr double kDiscoveryInterval = ChildWindowRules::kDiscoveryInterval;

  struct Services {
    platform::ScreenCapture& capture;
    Executor& queue;
    Scheduler& scheduler;
    VideoTelemetry* telemetry = nullptr;
  };

  // None when this platform cannot list child windows.
  static std::shared_ptr<IndependentWindowChildren> make(Services services, const platform::CaptureWindow& window,
                                                         std::int64_t framesPerSecond, std::function<void()> onChanged,
                                                         std::function<void()> onFailure);

  // Starts discovery (once; ignored after `stop`).
  void start();
  // Ends discovery and every child capture; nothing is reported afterwards.
  void stop();

  // `root` with the newest picture of every shown child drawn at its place,
  // bottom to top (the parent's frame maps onto the root's content
  // rectangle); `root` itself without child pictures. A child reaching
  // beyond the window grows the picture to hold it (its content rectangle
  // still marks the window). The result's capture and display times are the
  // later of the root's and the children's. None when it cannot be drawn.
  std::optional<platform::ScreenFrame> render(const platform::ScreenFrame& root);

  // These children are not drawn (they are shown on their own); replaces
  // the last set.
  void leaveOut(std::set<std::uint32_t> windows) { leftOut_ = std::move(windows); }

  // Child layers drawn by the last `render`.
  std::int64_t layerCount() const { return layerCount_; }
  // Latest display time and capture time of a child picture drawn by the
  // last `render` (uptime seconds); absent when none was drawn or known.
  std::optional<double> latestDisplayUptime() const { return latestDisplayUptime_; }
  std::optional<double> latestCaptureUptime() const { return latestCaptureUptime_; }

  // Use `make`.
  IndependentWindowChildren(Services services, std::uint32_t window, std::int64_t framesPerSecond,
                            std::function<void()> onChanged, std::function<void()> onFailure);

private:
  static std::optional<WindowLayerCompositor::Canvas> canvasFor(
      const platform::ScreenFrame& root, const std::vector<WindowLayerCompositor::Layer>& layers);
  struct Child {
    platform::CaptureChildWindow window;
    // Tells this child's stream callbacks from those of an earlier child of
    // the same window.
    std::uint64_t serial = 0;
    std::unique_ptr<platform::ScreenCapture::Stream> stream;
    ChildStreamSize size;
    std::optional<platform::ScreenFrame> picture;
    // Uptime at which the child left the listing; absent while listed.
    std::optional<double> hiddenSince;
    // Pictures captured before this uptime show it from before it was last
    // hidden.
    double acceptedFrom = 0;
    // Uptime of the new stream or the showing again that waits for its first
    // picture.
    std::optional<double> firstFrameSince;
  };

  void watch();
  void requestDiscovery();
  void scheduleDiscovery(double delay);
  void discover();
  void scheduleNextDiscovery();
  bool reconcile(const platform::CaptureChildWindows& list);
  bool hide(Child& child, double now);
  bool show(Child& child, double now);
  bool follow(Child& child, const platform::CaptureChildWindow& window);
  bool capture(const platform::CaptureChildWindow& window, double now);
  void retireHidden(double now);
  std::int64_t configuredPixels(std::uint32_t except = 0) const;
  void childFrame(std::uint32_t id, std::uint64_t serial, platform::ScreenFrame frame);
  void childStopped(std::uint32_t id, std::uint64_t serial);
  void measure(std::string_view stage, double since);
  void fail();
  Child* find(std::uint32_t id, std::uint64_t serial);

  const Services services_;
  const std::uint32_t window_;
  const std::int64_t framesPerSecond_;
  const std::function<void()> onChanged_;
  const std::function<void()> onFailure_;

  bool started_ = false;
  bool stopped_ = false;
  std::unique_ptr<platform::ScreenCapture::ChildWindowWatch> watch_;
  std::shared_ptr<WorkItem> discoveryTimer_;
  double discoveryDue_ = 0;
  double lastDiscovery_ = -1e9;
  std::uint64_t nextSerial_ = 0;
  double parentWidth_ = 0;
  double parentHeight_ = 0;
  // The listed children, bottom to top.
  std::vector<std::uint32_t> desired_;
  std::map<std::uint32_t, Child> children_;
  // No new stream for a window before this uptime.
  std::map<std::uint32_t, double> retryAfter_;
  WindowLayerCompositor compositor_;
  std::int64_t layerCount_ = 0;
  std::set<std::uint32_t> leftOut_;
  std::optional<double> latestDisplayUptime_;
  std::optional<double> latestCaptureUptime_;
};

}  // namespace quandrel
