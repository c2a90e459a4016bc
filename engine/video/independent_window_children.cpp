#include "engine/video/independent_window_children.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

std::int64_t pixelsOf(double points) {
  if (!std::isfinite(points) || points <= 0) return 0;
  return static_cast<std::int64_t>(std::ceil(std::min(points, 131072.0)));
}

std::optional<double> later(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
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
      framesPerSecond_(std::max<std::int64_t>(1, framesPerSecond)),
      onChanged_(std::move(onChanged)),
      onFailure_(std::move(onFailure)) {}

void IndependentWindowChildren::start() {
  if (started_ || stopped_) return;
  started_ = true;
  discover();
}

void IndependentWindowChildren::stop() {
  stopped_ = true;
  // Destroyed on the capture queue: no callback of theirs runs afterwards.
  children_.clear();
}

void IndependentWindowChildren::scheduleDiscovery() {
  services_.scheduler.after(kDiscoveryInterval, [weak = weak_from_this(), &queue = services_.queue] {
    queue.async([weak] {
      if (auto self = weak.lock()) self->discover();
    });
  });
}

void IndependentWindowChildren::discover() {
  if (stopped_) return;
  // The owner may let go of this during `onChanged` or `onFailure`.
  const auto self = shared_from_this();
  auto list = services_.capture.childWindows(window_);
  // A parent that is gone is reported by its own stream; until then the
  // children stay as they are.
  if (list) {
    if (tooLarge(*list)) {
      fail();
      return;
    }
    if (reconcile(*list) && onChanged_) onChanged_();
    if (stopped_) return;
  }
  scheduleDiscovery();
}

bool IndependentWindowChildren::tooLarge(const platform::CaptureChildWindows& list) const {
  if (list.children.size() > kMaximumChildren) return true;
  std::int64_t pixels = 0;
  for (const auto& child : list.children) {
    pixels += pixelsOf(child.frame.width) * pixelsOf(child.frame.height);
  }
  return pixels > kMaximumPixels;
}

// Brings the children in line with `list`; true when what `render` draws
// changed (a child with a picture went or moved).
bool IndependentWindowChildren::reconcile(const platform::CaptureChildWindows& list) {
  parentWidth_ = list.parentWidth;
  parentHeight_ = list.parentHeight;
  bool changed = false;
  std::vector<Child> next;
  next.reserve(list.children.size());
  for (const auto& window : list.children) {
    auto found = std::find_if(children_.begin(), children_.end(),
                              [&](const Child& c) { return c.window.id == window.id; });
    if (found == children_.end()) {
      next.push_back(Child{.window = window});
      capture(next.back());
      continue;
    }
    Child child = std::move(*found);
    children_.erase(found);
    const bool resized = child.window.frame.width != window.frame.width ||
                         child.window.frame.height != window.frame.height;
    if (child.picture && !(child.window.frame == window.frame)) changed = true;
    child.window = window;
    if (resized && child.stream) child.stream->update(configurationFor(window), nullptr);
    next.push_back(std::move(child));
  }
  for (const auto& gone : children_) changed = changed || gone.picture.has_value();
  children_ = std::move(next);
  return changed;
}

void IndependentWindowChildren::capture(Child& child) {
  const platform::CaptureTarget target{platform::CaptureTarget::Kind::childWindow, child.window.id, window_};
  auto weak = weak_from_this();
  const auto id = child.window.id;
  auto made = services_.capture.createStream(
      target, configurationFor(child.window),
      {.frame =
           [weak, id](platform::ScreenFrame frame) {
             if (auto self = weak.lock()) self->childFrame(id, std::move(frame));
           },
       .stopped =
           [weak, id](platform::PlatformError) {
             if (auto self = weak.lock()) self->childStopped(id);
           }});
  // A child that cannot be captured stays listed without a picture until it
  // leaves the list.
  if (!made) return;
  child.stream = std::move(*made);
  child.stream->start([weak, id](std::optional<platform::PlatformError> error) {
    if (!error) return;
    if (auto self = weak.lock()) self->childStopped(id);
  });
}

platform::CaptureStreamConfiguration IndependentWindowChildren::configurationFor(
    const platform::CaptureChildWindow& window) const {
  return {.width = std::max<std::int64_t>(1, pixelsOf(window.frame.width)),
          .height = std::max<std::int64_t>(1, pixelsOf(window.frame.height)),
          .framesPerSecond = framesPerSecond_,
          .showsCursor = false};
}

IndependentWindowChildren::Child* IndependentWindowChildren::find(std::uint32_t id) {
  auto found = std::find_if(children_.begin(), children_.end(), [&](const Child& c) { return c.window.id == id; });
  return found == children_.end() ? nullptr : &*found;
}

void IndependentWindowChildren::childFrame(std::uint32_t id, platform::ScreenFrame frame) {
  Child* child = find(id);
  if (stopped_ || child == nullptr || !child->stream || !frame.isValid()) return;
  child->picture = std::move(frame);
  if (onChanged_) onChanged_();
}

void IndependentWindowChildren::childStopped(std::uint32_t id) {
  Child* child = find(id);
  if (stopped_ || child == nullptr) return;
  const bool hadPicture = child->picture.has_value();
  child->stream.reset();
  child->picture.reset();
  if (hadPicture && onChanged_) onChanged_();
}

void IndependentWindowChildren::fail() {
  const auto self = shared_from_this();
  stop();
  if (onFailure_) onFailure_();
}

std::optional<platform::ScreenFrame> IndependentWindowChildren::render(const platform::ScreenFrame& root) {
  if (!root.isValid()) return std::nullopt;
  // The parent's frame lies on the root's content rectangle.
  const auto& content = root.contentRect;
  const bool contentUsable = content.width > 0 && content.height > 0 && std::isfinite(content.width) &&
                             std::isfinite(content.height) && std::isfinite(content.x) && std::isfinite(content.y);
  const double originX = contentUsable ? content.x : 0;
  const double originY = contentUsable ? content.y : 0;
  const double spanX = contentUsable ? content.width : double(root.width);
  const double spanY = contentUsable ? content.height : double(root.height);
  const double scaleX = parentWidth_ > 0 ? spanX / parentWidth_ : 1;
  const double scaleY = parentHeight_ > 0 ? spanY / parentHeight_ : 1;
  std::vector<WindowLayerCompositor::Layer> layers;
  std::optional<double> display;
  std::optional<double> captured;
  for (const auto& child : children_) {
    const auto& frame = child.window.frame;
    if (!child.picture || !std::isfinite(frame.x) || !std::isfinite(frame.y) || std::abs(frame.x) > 131072 ||
        std::abs(frame.y) > 131072) {
      continue;
    }
    layers.push_back({.buffer = *child.picture,
                      .x = std::llround(originX + frame.x * scaleX),
                      .y = std::llround(originY + frame.y * scaleY),
                      .width = std::max<std::int64_t>(1, std::llround(frame.width * scaleX)),
                      .height = std::max<std::int64_t>(1, std::llround(frame.height * scaleY))});
    display = later(display, child.picture->displayUptime);
    captured = later(captured, child.picture->captureUptime);
  }
  auto composed = compositor_.render(root, layers);
  if (!composed) return std::nullopt;
  layerCount_ = static_cast<std::int64_t>(layers.size());
  latestDisplayUptime_ = display;
  latestCaptureUptime_ = captured;
  composed->displayUptime = later(root.displayUptime, display);
  composed->captureUptime = std::max(root.captureUptime, captured.value_or(root.captureUptime));
  return composed;
}

}  // namespace quandrel
