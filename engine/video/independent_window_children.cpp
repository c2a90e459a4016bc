#include "engine/video/independent_window_children.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

std::optional<double> laterUptime(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

bool sameSize(const platform::DisplayBounds& a, const platform::DisplayBounds& b) {
  return a.width == b.width && a.height == b.height;
}

}  // namespace

std::shared_ptr<IndependentWindowChildren> IndependentWindowChildren::make(Services services,
                                                                           const platform::CaptureWindow& window,
                                                                           std::int64_t framesPerSecond,
                                                                           std::function<void()> onChanged,
                                                                           std::function<void()> onFailure) {
  if (!services.capture.listsChildWindows()) return nullptr;
  return std::make_shared<IndependentWindowChildren>(services, window.id, framesPerSecond, std::move(onChanged),
                                                     std::move(onFailure));
}

IndependentWindowChildren::IndependentWindowChildren(Services services, std::uint32_t window,
                                                     std::int64_t framesPerSecond, std::function<void()> onChanged,
                                                     std::function<void()> onFailure)
    : services_(services),
      window_(window),
      framesPerSecond_(std::clamp<std::int64_t>(framesPerSecond, 1, 120)),
      onChanged_(std::move(onChanged)),
      onFailure_(std::move(onFailure)) {}

void IndependentWindowChildren::start() {
  if (started_ || stopped_) return;
  started_ = true;
  watch();
  discover();
}

void IndependentWindowChildren::stop() {
  stopped_ = true;
  watch_.reset();
  if (discoveryTimer_) discoveryTimer_->cancel();
  discoveryTimer_.reset();
  // Destroyed on the capture queue: no callback of theirs runs afterwards.
  children_.clear();
  desired_.clear();
  retryAfter_.clear();
}

// Discovery follows the platform's change reports where it has them.
void IndependentWindowChildren::watch() {
  auto made = services_.capture.watchChildWindows(window_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->requestDiscovery();
  });
  if (made) watch_ = std::move(*made);
}

// A discovery soon: at once when the last one is kDiscoveryInterval ago,
// else when it will be.
void IndependentWindowChildren::requestDiscovery() {
  if (stopped_) return;
  const double wait = lastDiscovery_ + kDiscoveryInterval - services_.scheduler.now();
  if (wait <= 0) return discover();
  scheduleDiscovery(wait);
}

// Keeps the earlier of the discovery already due and one `delay` from now.
void IndependentWindowChildren::scheduleDiscovery(double delay) {
  const double due = services_.scheduler.now() + std::max(0.0, delay);
  if (discoveryTimer_ && discoveryDue_ <= due) return;
  if (discoveryTimer_) discoveryTimer_->cancel();
  discoveryDue_ = due;
  discoveryTimer_ = services_.scheduler.after(std::max(0.0, delay),
                                              [weak = weak_from_this(), &queue = services_.queue] {
                                                queue.async([weak] {
                                                  if (auto self = weak.lock()) self->discover();
                                                });
                                              });
}

void IndependentWindowChildren::discover() {
  if (stopped_) return;
  // The owner may let go of this during `onChanged` or `onFailure`.
  const auto self = shared_from_this();
  if (discoveryTimer_) discoveryTimer_->cancel();
  discoveryTimer_.reset();
  const double began = services_.scheduler.now();
  auto list = services_.capture.childWindows(window_);
  measure("child_discovery", began);
  lastDiscovery_ = services_.scheduler.now();
  // A parent that is gone is reported by its own stream; until then the
  // children stay as they are.
  if (list) {
    if (list->children.size() > kMaximumChildren) return fail();
    const bool changed = reconcile(*list);
    if (stopped_) return;
    if (changed && onChanged_) onChanged_();
    if (stopped_) return;
  }
  scheduleNextDiscovery();
}

// Without change reports, the next look soon; with them, none but for the
// first retry and the first hidden child's retirement (never sooner than
// kDiscoveryInterval: a retry that is due while the listing fails waits
// for the listing), so a still window costs no discovery at all.
void IndependentWindowChildren::scheduleNextDiscovery() {
  std::optional<double> delay;
  if (!watch_) delay = kDiscoveryInterval;
  const double now = services_.scheduler.now();
  const auto sooner = [&](double due) { delay = std::min(delay.value_or(due), std::max(kDiscoveryInterval, due)); };
  for (const auto& [id, after] : retryAfter_) sooner(after - now);
  for (const auto& [id, child] : children_) {
    if (child.hiddenSince) sooner(*child.hiddenSince + ChildWindowRules::kHiddenKeptSeconds - now);
  }
  if (delay) scheduleDiscovery(*delay);
}

// Brings the children in line with `list`; true when what `render` draws
// changed. May end in `fail`.
bool IndependentWindowChildren::reconcile(const platform::CaptureChildWindows& list) {
  const double now = services_.scheduler.now();
  parentWidth_ = list.parentWidth;
  parentHeight_ = list.parentHeight;
  std::vector<std::uint32_t> listed;
  for (const auto& window : list.children) listed.push_back(window.id);
  bool changed = false;
  for (auto& [id, child] : children_) {
    if (std::find(listed.begin(), listed.end(), id) == listed.end()) changed = hide(child, now) || changed;
  }
  std::erase_if(retryAfter_, [&](const auto& entry) {
    return std::find(listed.begin(), listed.end(), entry.first) == listed.end();
  });
  for (const auto& window : list.children) {
    auto found = children_.find(window.id);
    if (found == children_.end()) {
      if (!capture(window, now)) return changed;
      continue;
    }
    changed = show(found->second, now) || changed;
    changed = follow(found->second, window) || changed;
    if (stopped_) return changed;
  }
  if (listed != desired_) {
    // A new stacking order of drawn children shows at once.
    changed = changed || std::any_of(children_.begin(), children_.end(), [](const auto& entry) {
                return entry.second.picture && !entry.second.hiddenSince;
              });
    desired_ = std::move(listed);
  }
  retireHidden(now);
  return changed;
}

// The child left the listing: its picture goes, its stream stays idle.
bool IndependentWindowChildren::hide(Child& child, double now) {
  if (child.hiddenSince) return false;
  child.hiddenSince = now;
  child.acceptedFrom = now;
  child.firstFrameSince.reset();
  const bool drawn = child.picture.has_value();
  child.picture.reset();
  return drawn;
}

// The child is listed (again). A picture its stream captured after it was
// hidden shows at once; otherwise the next one does.
bool IndependentWindowChildren::show(Child& child, double now) {
  if (!child.hiddenSince) return false;
  child.hiddenSince.reset();
  child.firstFrameSince = now;
  if (!child.picture) return false;
  measure("child_first_frame", now);
  child.firstFrameSince.reset();
  return true;
}

// The child moved or was resized: true when a drawn child moved. A resized
// child's stream follows it within the pixel budget, or the capture fails.
bool IndependentWindowChildren::follow(Child& child, const platform::CaptureChildWindow& window) {
  const bool moved = child.picture && !(child.window.frame == window.frame);
  const bool resized = !sameSize(child.window.frame, window.frame);
  child.window = window;
  if (!resized) return moved;
  const auto size = childStreamSize(window.frame.width, window.frame.height, 1);
  if (!size || *size == child.size) return moved;
  if (!withinChildPixelBudget(configuredPixels(window.id), *size)) {
    fail();
    return false;
  }
  child.size = *size;
  child.stream->update({.width = size->width,
                        .height = size->height,
                        .framesPerSecond = framesPerSecond_,
                        .showsCursor = false,
                        .scalesToFit = true},
                       nullptr);
  return moved;
}

// A stream for a newly listed child, unless a retry is not due yet. False
// when the child capture failed (the budget).
bool IndependentWindowChildren::capture(const platform::CaptureChildWindow& window, double now) {
  const auto retry = retryAfter_.find(window.id);
  if (retry != retryAfter_.end() && retry->second > now) return true;
  const auto size = childStreamSize(window.frame.width, window.frame.height, 1);
  if (!size) {
    retryAfter_[window.id] = now + ChildWindowRules::kMissingRetryDelay;
    return true;
  }
  if (!withinChildPixelBudget(configuredPixels(), *size)) {
    fail();
    return false;
  }
  const platform::CaptureTarget target{platform::CaptureTarget::Kind::childWindow, window.id, window_};
  const std::uint64_t serial = ++nextSerial_;
  auto weak = weak_from_this();
  const auto id = window.id;
  auto made = services_.capture.createStream(target,
                                             {.width = size->width,
                                              .height = size->height,
                                              .framesPerSecond = framesPerSecond_,
                                              .showsCursor = false,
                                              .scalesToFit = true},
                                             {.frame =
                                                  [weak, id, serial](platform::ScreenFrame frame) {
                                                    if (auto self = weak.lock())
                                                      self->childFrame(id, serial, std::move(frame));
                                                  },
                                              .stopped =
                                                  [weak, id, serial](platform::PlatformError) {
                                                    if (auto self = weak.lock()) self->childStopped(id, serial);
                                                  }});
  // Gone since it was listed, or never this window's child after all.
  if (!made) {
    retryAfter_[id] = now + ChildWindowRules::kMissingRetryDelay;
    return true;
  }
  retryAfter_.erase(id);
  auto& child = children_[id];
  child = Child{.window = window, .serial = serial, .stream = std::move(*made), .size = *size, .firstFrameSince = now};
  child.stream->start([weak, id, serial](std::optional<platform::PlatformError> error) {
    if (!error) return;
    if (auto self = weak.lock()) self->childStopped(id, serial);
  });
  return true;
}

void IndependentWindowChildren::retireHidden(double now) {
  std::vector<HiddenChild> hidden;
  for (const auto& [id, child] : children_) {
    if (child.hiddenSince) hidden.push_back({id, *child.hiddenSince});
  }
  for (const auto id : hiddenChildrenToRetire(hidden, now)) children_.erase(id);
}

std::int64_t IndependentWindowChildren::configuredPixels(std::uint32_t except) const {
  std::int64_t pixels = 0;
  for (const auto& [id, child] : children_) {
    if (id != except) pixels += child.size.pixels();
  }
  return pixels;
}

IndependentWindowChildren::Child* IndependentWindowChildren::find(std::uint32_t id, std::uint64_t serial) {
  auto found = children_.find(id);
  return found == children_.end() || found->second.serial != serial ? nullptr : &found->second;
}

void IndependentWindowChildren::childFrame(std::uint32_t id, std::uint64_t serial, platform::ScreenFrame frame) {
  Child* child = find(id, serial);
  if (stopped_ || child == nullptr || !frame.isValid() || frame.captureUptime < child->acceptedFrom) return;
  child->picture = std::move(frame);
  // Kept while hidden, for the child's showing again.
  if (child->hiddenSince) return;
  if (child->firstFrameSince) measure("child_first_frame", *child->firstFrameSince);
  child->firstFrameSince.reset();
  if (onChanged_) onChanged_();
}

// The stream failed to start or ended by itself: the child goes, and a new
// stream is tried after kFailedRetryDelay while it stays listed.
void IndependentWindowChildren::childStopped(std::uint32_t id, std::uint64_t serial) {
  Child* child = find(id, serial);
  if (stopped_ || child == nullptr) return;
  const bool drawn = child->picture && !child->hiddenSince;
  children_.erase(id);
  const double now = services_.scheduler.now();
  if (std::find(desired_.begin(), desired_.end(), id) != desired_.end()) {
    retryAfter_[id] = now + ChildWindowRules::kFailedRetryDelay;
    scheduleDiscovery(ChildWindowRules::kFailedRetryDelay);
  }
  if (drawn && onChanged_) onChanged_();
}

void IndependentWindowChildren::measure(std::string_view stage, double since) {
  if (services_.telemetry == nullptr) return;
  services_.telemetry->measurements().add(stage, [&] { return (services_.scheduler.now() - since) * 1000.0; });
}

void IndependentWindowChildren::fail() {
  const auto self = shared_from_this();
  stop();
  if (onFailure_) onFailure_();
}

// A picture grown to hold the children that reach beyond the window (a long
// menu), so that a viewer can show them whole; none while every child fits,
// or while the window's own picture is scaled into bars (its content then
// no longer marks where it ends). At most RemoteViewFrame::maximumDimension
// pixels a side: beyond that a child is cut as before.
std::optional<WindowLayerCompositor::Canvas> IndependentWindowChildren::canvasFor(
    const platform::ScreenFrame& root, const std::vector<WindowLayerCompositor::Layer>& layers) {
  const auto& content = root.contentRect;
  const bool filled = std::abs(content.x) < 1 && std::abs(content.y) < 1 &&
                      std::abs(content.width - double(root.width)) < 1 &&
                      std::abs(content.height - double(root.height)) < 1;
  if (!filled) return std::nullopt;
  std::int64_t left = 0, top = 0, right = root.width, bottom = root.height;
  for (const auto& layer : layers) {
    left = std::min(left, layer.x);
    top = std::min(top, layer.y);
    right = std::max(right, layer.x + layer.width.value_or(layer.buffer.width));
    bottom = std::max(bottom, layer.y + layer.height.value_or(layer.buffer.height));
  }
  const std::int64_t limit = RemoteViewFrame::maximumDimension;
  left = std::max(left, root.width - limit);
  top = std::max(top, root.height - limit);
  right = std::min(right, left + limit);
  bottom = std::min(bottom, top + limit);
  if (left == 0 && top == 0 && right == root.width && bottom == root.height) return std::nullopt;
  // Even sides, as the video encoders take them.
  const std::int64_t width = std::min(limit, (right - left + 1) / 2 * 2);
  const std::int64_t height = std::min(limit, (bottom - top + 1) / 2 * 2);
  return WindowLayerCompositor::Canvas{.width = width, .height = height, .rootX = -left, .rootY = -top};
}

std::optional<platform::ScreenFrame> IndependentWindowChildren::render(const platform::ScreenFrame& root) {
  if (!root.isValid()) return std::nullopt;
  const double began = services_.scheduler.now();
  std::vector<WindowLayerCompositor::Layer> layers;
  std::optional<double> display;
  std::optional<double> captured;
  for (const auto id : desired_) {
    const auto found = children_.find(id);
    if (found == children_.end()) continue;
    const Child& child = found->second;
    if (!child.picture || child.hiddenSince || leftOut_.contains(id)) continue;
    const auto place = childLayerRect(child.window.frame, parentWidth_, parentHeight_, root.contentRect, root.width,
                                      root.height);
    if (!place) continue;
    layers.push_back(
        {.buffer = *child.picture, .x = place->x, .y = place->y, .width = place->width, .height = place->height});
    display = laterUptime(display, child.picture->displayUptime);
    captured = laterUptime(captured, child.picture->captureUptime);
  }
  auto composed = compositor_.render(root, layers, canvasFor(root, layers));
  if (!layers.empty()) measure("child_compose", began);
  if (!composed) return std::nullopt;
  layerCount_ = static_cast<std::int64_t>(layers.size());
  latestDisplayUptime_ = display;
  latestCaptureUptime_ = captured;
  composed->displayUptime = laterUptime(root.displayUptime, display);
  composed->captureUptime = std::max(root.captureUptime, captured.value_or(root.captureUptime));
  return composed;
}

}  // namespace quandrel
