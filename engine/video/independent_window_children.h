#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/video/window_layer_compositor.h"
#include "platform/screen_capture.h"
#include "runtime/executor.h"
#include "runtime/scheduler.h"

namespace quandrel {

// The child windows of a captured window (its dialogs, popups and menus,
// which are top-level windows of their own), each captured by a stream of its
// own and painted over the window's picture, so that a viewer sees them where
// the person at this machine does.
//
// Discovery asks the platform for the window's child windows at start and
// every kDiscoveryInterval seconds after; a child that appears gets a
// stream, one that goes loses it. Only windows the platform lists as the
// captured window's children are ever captured.
//
// Limits: more than kMaximumChildren children, or children covering more
// than kMaximumPixels pixels together, end the child capture and report
// `onFailure` once (the window capture then ends).
//
// Threads: everything runs on the capture queue given at construction (the
// platform service must deliver there too); no lock. `onChanged` and
// `onFailure` run there.
//
// Lifetime: made with `make` (a shared_ptr); timers and stream callbacks hold
// it weakly. `stop` ends discovery and destroys every child stream.
class IndependentWindowChildren : public std::enable_shared_from_this<IndependentWindowChildren> {
public:
  static constexpr std::size_t kMaximumChildren = 16;
  static constexpr std::int64_t kMaximumPixels = 7680LL * 4320;
  static constexpr double kDiscoveryInterval = 0.25;

  struct Services {
    platform::ScreenCapture& capture;
    Executor& queue;
    Scheduler& scheduler;
  };

  // None when this platform cannot list child windows.
  static std::shared_ptr<IndependentWindowChildren> make(Services services, const platform::CaptureWindow& window,
                                                         std::int64_t framesPerSecond, std::function<void()> onChanged,
                                                         std::function<void()> onFailure);

  // Starts discovery (once; ignored after `stop`).
  void start();
  // Ends discovery and every child capture; nothing is reported afterwards.
  void stop();

  // `root` with the newest picture of every child drawn at its place (the
  // parent's frame maps onto the root's content rectangle); `root` itself
  // without child pictures. The result's capture and display times are the
  // later of the root's and the children's. None when it cannot be drawn.
  std::optional<platform::ScreenFrame> render(const platform::ScreenFrame& root);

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
  struct Child {
    platform::CaptureChildWindow window;
    std::unique_ptr<platform::ScreenCapture::Stream> stream;
    std::optional<platform::ScreenFrame> picture;
  };

  void scheduleDiscovery();
  void discover();
  bool tooLarge(const platform::CaptureChildWindows& list) const;
  bool reconcile(const platform::CaptureChildWindows& list);
  void capture(Child& child);
  platform::CaptureStreamConfiguration configurationFor(const platform::CaptureChildWindow& window) const;
  void childFrame(std::uint32_t id, platform::ScreenFrame frame);
  void childStopped(std::uint32_t id);
  void fail();
  Child* find(std::uint32_t id);

  const Services services_;
  const std::uint32_t window_;
  const std::int64_t framesPerSecond_;
  const std::function<void()> onChanged_;
  const std::function<void()> onFailure_;

  bool started_ = false;
  bool stopped_ = false;
  double parentWidth_ = 0;
  double parentHeight_ = 0;
  // Bottom to top.
  std::vector<Child> children_;
  WindowLayerCompositor compositor_;
  std::int64_t layerCount_ = 0;
  std::optional<double> latestDisplayUptime_;
  std::optional<double> latestCaptureUptime_;
};

}  // namespace quandrel
