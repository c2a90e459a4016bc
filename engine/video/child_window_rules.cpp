#include "engine/video/child_window_rules.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

// Farther than this from the window, in points, a child is not drawn.
constexpr double kFarthestChildOffset = 131072;

bool positiveFiniteSide(double value) { return std::isfinite(value) && value > 0; }

std::int64_t streamSide(double points, double scale) {
  // Cut at the largest side: `scale` was lowered for it, but the product may
  // round up past it.
  const double pixels = std::min(std::ceil(points * scale), double(ChildWindowRules::kMaximumSide));
  return std::max(ChildWindowRules::kMinimumSide, static_cast<std::int64_t>(pixels));
}

}  // namespace

std::optional<ChildStreamSize> childStreamSize(double pointWidth, double pointHeight, double scale) {
  if (!positiveFiniteSide(pointWidth) || !positiveFiniteSide(pointHeight) || !positiveFiniteSide(scale))
    return std::nullopt;
  const double side = double(ChildWindowRules::kMaximumSide);
  const double fitted = std::min({std::max(1.0, std::ceil(scale)), side / pointWidth, side / pointHeight});
  return ChildStreamSize{streamSide(pointWidth, fitted), streamSide(pointHeight, fitted)};
}

bool withinChildPixelBudget(std::int64_t configured, ChildStreamSize size) {
  if (configured < 0 || size.width < 0 || size.height < 0) return false;
  return configured <= ChildWindowRules::kPixelBudget && size.pixels() <= ChildWindowRules::kPixelBudget - configured;
}

std::vector<std::uint32_t> hiddenChildrenToRetire(const std::vector<HiddenChild>& hidden, double now) {
  std::vector<HiddenChild> latestFirst = hidden;
  std::stable_sort(latestFirst.begin(), latestFirst.end(),
                   [](const HiddenChild& a, const HiddenChild& b) { return a.hiddenSince > b.hiddenSince; });
  std::vector<std::uint32_t> kept;
  for (std::size_t i = 0; i < latestFirst.size() && i < ChildWindowRules::kHiddenKept; ++i) {
    if (now - latestFirst[i].hiddenSince <= ChildWindowRules::kHiddenKeptSeconds) kept.push_back(latestFirst[i].id);
  }
  std::vector<std::uint32_t> retired;
  for (const auto& child : hidden) {
    if (std::find(kept.begin(), kept.end(), child.id) == kept.end()) retired.push_back(child.id);
  }
  return retired;
}

std::optional<ChildLayerRect> childLayerRect(const platform::DisplayBounds& frame, double parentWidth,
                                             double parentHeight, const platform::DisplayBounds& content,
                                             std::int64_t pictureWidth, std::int64_t pictureHeight) {
  if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !positiveFiniteSide(frame.width) ||
      !positiveFiniteSide(frame.height) || std::abs(frame.x) > kFarthestChildOffset ||
      std::abs(frame.y) > kFarthestChildOffset || frame.width > kFarthestChildOffset ||
      frame.height > kFarthestChildOffset) {
    return std::nullopt;
  }
  const bool contentUsable = positiveFiniteSide(content.width) && positiveFiniteSide(content.height) &&
                             std::isfinite(content.x) && std::isfinite(content.y);
  const platform::DisplayBounds area = contentUsable
                                           ? content
                                           : platform::DisplayBounds{0, 0, double(pictureWidth), double(pictureHeight)};
  const double scaleX = positiveFiniteSide(parentWidth) ? area.width / parentWidth : 1;
  const double scaleY = positiveFiniteSide(parentHeight) ? area.height / parentHeight : 1;
  return ChildLayerRect{.x = std::llround(area.x + frame.x * scaleX),
                        .y = std::llround(area.y + frame.y * scaleY),
                        .width = std::max<std::int64_t>(1, std::llround(frame.width * scaleX)),
                        .height = std::max<std::int64_t>(1, std::llround(frame.height * scaleY))};
}

}  // namespace quandrel
