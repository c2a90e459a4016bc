#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/window_access.h"

namespace quandrel::platform {

// WindowAccess over windows a test sets, front to back. Starts with a window
// manager and no windows. By default the manager honours every request at
// once: an activation makes the window active (and shown), a resize gives
// it the size asked for; knobs make it slow or deaf.
class FakeWindowAccess final : public WindowAccess {
public:
  bool windowManagerPresent() override;
  std::vector<AccessWindow> windows(std::optional<std::int32_t> pid) override;
  std::optional<AccessWindow> window(std::uint32_t id) override;
  std::vector<AccessWindow> windows(const std::vector<std::uint32_t>& ids) override;
  std::optional<std::uint32_t> activeWindow() override;
  std::optional<std::uint32_t> windowAt(double x, double y) override;
  bool popupAt(std::uint32_t window, double x, double y) override;
  double backingScale(const DisplayBounds& frame) override;
  bool requestActivation(std::uint32_t id) override;
  bool requestResize(std::uint32_t id, double width, double height) override;
  bool markOwn(std::uint32_t id, OwnWindow kind) override;
  // Every change made through the knobs below that alters the windows
  // (setWindows, putWindow, removeWindow, and what an honoured activation or
  // resize does) is reported at once, on the knob's caller's thread.
  Created<Watch> watchWindows(std::function<void()> changed) override;

  // Knobs.
  void setWindowManagerPresent(bool present);
  void setWindows(std::vector<AccessWindow> frontToBack);
  // Replaces the window with the same id, or adds it in front.
  void putWindow(const AccessWindow& window);
  void removeWindow(std::uint32_t id);
  void setActiveWindow(std::optional<std::uint32_t> id);
  void setBackingScale(double scale);
  // An activation takes effect only from the `count`-th request for the same
  // window on (1: at once); 0: never.
  void honourActivationAfter(int count);
  void honourResizes(bool honoured);
  // The shown child windows (menus) of `window`, in screen points.
  void setPopups(std::uint32_t window, std::vector<DisplayBounds> frames);
  // Whether watchWindows is available (it is unless set false).
  void setWindowsWatchable(bool watchable);
  // Calls `after` once the next `windows` call has made its list (on the
  // caller's thread), so a test can change the windows between a listing
  // and the reads that follow it.
  void afterListing(std::function<void()> after);
  // Calls `after` once the next read of windows by their numbers has run
  // (on the caller's thread), so a test can let time pass during it.
  void afterReading(std::function<void()> after);

  // Recorders.
  struct Resize {
    std::uint32_t id = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Resize&, const Resize&) = default;
  };
  std::vector<std::uint32_t> activationRequests() const;
  std::vector<Resize> resizeRequests() const;
  // How many times each query ran.
  int listingCount() const;
  int windowReadCount() const;

private:
  class FakeWatch;
  struct Watcher {
    std::mutex mutex;
    std::function<void()> changed;
  };
  std::optional<AccessWindow> findLocked(std::uint32_t id) const;
  void reportChange();

  mutable std::mutex mutex_;
  bool present_ = true;
  std::vector<AccessWindow> windows_;
  std::optional<std::uint32_t> active_;
  double scale_ = 1;
  int activationAfter_ = 1;
  bool resizesHonoured_ = true;
  std::function<void()> afterListing_;
  std::function<void()> afterReading_;
  bool watchable_ = true;
  std::map<std::uint32_t, std::vector<DisplayBounds>> popups_;
  std::vector<std::weak_ptr<Watcher>> watchers_;
  std::vector<std::uint32_t> activations_;
  std::vector<Resize> resizes_;
  int listings_ = 0;
  int windowReads_ = 0;
};

}  // namespace quandrel::platform
