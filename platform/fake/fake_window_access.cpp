#include "platform/fake/fake_window_access.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quandrel::platform {

bool FakeWindowAccess::windowManagerPresent() {
  std::lock_guard lock(mutex_);
  return present_;
}

std::vector<AccessWindow> FakeWindowAccess::windows(std::optional<std::int32_t> pid) {
  std::vector<AccessWindow> found;
  std::function<void()> after;
  {
    std::lock_guard lock(mutex_);
    ++listings_;
    if (!present_) return {};
    std::copy_if(windows_.begin(), windows_.end(), std::back_inserter(found),
                 [&](const AccessWindow& w) { return !pid || w.pid == *pid; });
    after = std::exchange(afterListing_, nullptr);
  }
  if (after) after();
  return found;
}

std::optional<AccessWindow> FakeWindowAccess::window(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  ++windowReads_;
  if (!present_) return std::nullopt;
  return findLocked(id);
}

std::vector<AccessWindow> FakeWindowAccess::windows(const std::vector<std::uint32_t>& ids) {
  std::vector<AccessWindow> found;
  std::function<void()> after;
  {
    std::lock_guard lock(mutex_);
    ++windowReads_;
    if (!present_) return found;
    for (std::uint32_t id : ids) {
      if (auto window = findLocked(id)) found.push_back(*window);
    }
    after = std::exchange(afterReading_, nullptr);
  }
  if (after) after();
  return found;
}

std::optional<AccessWindow> FakeWindowAccess::findLocked(std::uint32_t id) const {
  const auto found = std::find_if(windows_.begin(), windows_.end(), [&](const AccessWindow& w) { return w.id == id; });
  if (found == windows_.end()) return std::nullopt;
  return *found;
}

std::optional<std::uint32_t> FakeWindowAccess::activeWindow() {
  std::lock_guard lock(mutex_);
  return active_;
}

std::optional<std::uint32_t> FakeWindowAccess::windowAt(double x, double y) {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_) {
    if (w.onScreen && x >= w.frame.x && y >= w.frame.y && x < w.frame.x + w.frame.width &&
        y < w.frame.y + w.frame.height) {
      return w.id;
    }
  }
  return std::nullopt;
}

bool FakeWindowAccess::popupAt(std::uint32_t window, double x, double y) {
  std::lock_guard lock(mutex_);
  const auto found = popups_.find(window);
  if (found == popups_.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(), [&](const DisplayBounds& f) {
    return x >= f.x && y >= f.y && x < f.x + f.width && y < f.y + f.height;
  });
}

void FakeWindowAccess::setPopups(std::uint32_t window, std::vector<DisplayBounds> frames) {
  std::lock_guard lock(mutex_);
  popups_[window] = std::move(frames);
}

double FakeWindowAccess::backingScale(const DisplayBounds&) {
  std::lock_guard lock(mutex_);
  return scale_;
}

bool FakeWindowAccess::requestActivation(std::uint32_t id) {
  {
    std::lock_guard lock(mutex_);
    activations_.push_back(id);
    const auto asked = std::count(activations_.begin(), activations_.end(), id);
    if (activationAfter_ <= 0 || asked < activationAfter_) return true;
    const auto found = std::find_if(windows_.begin(), windows_.end(),
                                    [&](const AccessWindow& w) { return w.id == id; });
    if (found == windows_.end()) return true;
    found->minimized = false;
    found->onScreen = true;
    // The activated window comes to the front.
    AccessWindow raised = *found;
    windows_.erase(found);
    windows_.insert(windows_.begin(), raised);
    active_ = id;
  }
  reportChange();
  return true;
}

bool FakeWindowAccess::requestResize(std::uint32_t id, double width, double height) {
  {
    std::lock_guard lock(mutex_);
    resizes_.push_back({id, width, height});
    if (!resizesHonoured_) return true;
    for (auto& w : windows_) {
      if (w.id != id) continue;
      w.frame.width = width;
      w.frame.height = height;
    }
  }
  reportChange();
  return true;
}

bool FakeWindowAccess::markOwn(std::uint32_t id, OwnWindow kind) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_) {
    if (w.id == id) {
      w.own = kind;
      return true;
    }
  }
  return false;
}

void FakeWindowAccess::setWindowManagerPresent(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}

// The watch of one caller; ends with its handle.
class FakeWindowAccess::FakeWatch final : public Watch {
public:
  explicit FakeWatch(std::shared_ptr<Watcher> watcher) : watcher_(std::move(watcher)) {}
  ~FakeWatch() override {
    std::lock_guard lock(watcher_->mutex);
    watcher_->changed = nullptr;
  }

private:
  std::shared_ptr<Watcher> watcher_;
};

Created<WindowAccess::Watch> FakeWindowAccess::watchWindows(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  if (!watchable_) return std::unexpected(PlatformError::unavailable("not watchable (test knob)"));
  auto watcher = std::make_shared<Watcher>();
  watcher->changed = std::move(changed);
  watchers_.push_back(watcher);
  return std::make_unique<FakeWatch>(std::move(watcher));
}

void FakeWindowAccess::reportChange() {
  std::vector<std::shared_ptr<Watcher>> watchers;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(watchers_, [](const std::weak_ptr<Watcher>& w) { return w.expired(); });
    for (const auto& weak : watchers_) {
      if (auto watcher = weak.lock()) watchers.push_back(std::move(watcher));
    }
  }
  for (const auto& watcher : watchers) {
    std::lock_guard lock(watcher->mutex);
    if (watcher->changed) watcher->changed();
  }
}

void FakeWindowAccess::setWindows(std::vector<AccessWindow> frontToBack) {
  {
    std::lock_guard lock(mutex_);
    windows_ = std::move(frontToBack);
  }
  reportChange();
}

void FakeWindowAccess::putWindow(const AccessWindow& window) {
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(windows_.begin(), windows_.end(),
                                    [&](const AccessWindow& w) { return w.id == window.id; });
    if (found != windows_.end()) {
      *found = window;
    } else {
      windows_.insert(windows_.begin(), window);
    }
  }
  reportChange();
}

void FakeWindowAccess::removeWindow(std::uint32_t id) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [&](const AccessWindow& w) { return w.id == id; });
    if (active_ == id) active_.reset();
  }
  reportChange();
}

void FakeWindowAccess::setWindowsWatchable(bool watchable) {
  std::lock_guard lock(mutex_);
  watchable_ = watchable;
}

void FakeWindowAccess::setActiveWindow(std::optional<std::uint32_t> id) {
  std::lock_guard lock(mutex_);
  active_ = id;
}

void FakeWindowAccess::setBackingScale(double scale) {
  std::lock_guard lock(mutex_);
  scale_ = scale;
}

void FakeWindowAccess::honourActivationAfter(int count) {
  std::lock_guard lock(mutex_);
  activationAfter_ = count;
}

void FakeWindowAccess::honourResizes(bool honoured) {
  std::lock_guard lock(mutex_);
  resizesHonoured_ = honoured;
}

void FakeWindowAccess::afterListing(std::function<void()> after) {
  std::lock_guard lock(mutex_);
  afterListing_ = std::move(after);
}

void FakeWindowAccess::afterReading(std::function<void()> after) {
  std::lock_guard lock(mutex_);
  afterReading_ = std::move(after);
}

std::vector<std::uint32_t> FakeWindowAccess::activationRequests() const {
  std::lock_guard lock(mutex_);
  return activations_;
}

std::vector<FakeWindowAccess::Resize> FakeWindowAccess::resizeRequests() const {
  std::lock_guard lock(mutex_);
  return resizes_;
}

int FakeWindowAccess::listingCount() const {
  std::lock_guard lock(mutex_);
  return listings_;
}

int FakeWindowAccess::windowReadCount() const {
  std::lock_guard lock(mutex_);
  return windowReads_;
}

}  // namespace quandrel::platform
