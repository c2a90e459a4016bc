#include "engine/diagnostics/shared_window_geometry.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

bool sideValid(std::int64_t side) { return side >= 1 && side <= SharedWindowGeometry::kLargestSide; }
bool optionalSideValid(const std::optional<std::int64_t>& side) { return !side || sideValid(*side); }
bool scaleValid(const std::optional<double>& scale) {
  return !scale || (std::isfinite(*scale) && *scale > 0 && *scale <= SharedWindowGeometry::kLargestScale);
}
bool listValueValid(double value) {
  return std::isfinite(value) && std::abs(value) <= SharedWindowGeometry::kLargestListValue;
}
template <typename List>
bool listValid(const std::optional<List>& list, std::size_t length) {
  return !list || (list->size() == length && std::all_of(list->begin(), list->end(), listValueValid));
}

// A list of fixed length read from JSON; another length fails decoding.
template <std::size_t N>
std::optional<std::array<double, N>> fixedList(const json::Reader& r, std::string_view key) {
  const auto values = r.optional<std::vector<double>>(key);
  if (!values) return std::nullopt;
  if (values->size() != N) json::throwDecode(std::string("key \"").append(key).append("\": wrong length"));
  std::array<double, N> fixed{};
  std::copy(values->begin(), values->end(), fixed.begin());
  return fixed;
}
template <std::size_t N>
std::optional<std::vector<double>> asList(const std::optional<std::array<double, N>>& fixed) {
  if (!fixed) return std::nullopt;
  return std::vector<double>(fixed->begin(), fixed->end());
}

}  // namespace

bool SharedWindowGeometry::valid() const {
  if (!sideValid(width) || !sideValid(height)) return false;
  for (const auto* side :
       {&configuredWidth, &configuredHeight, &decodedWidth, &decodedHeight, &drawableWidth, &drawableHeight}) {
    if (!optionalSideValid(*side)) return false;
  }
  if (content && !content->isValid(width, height)) return false;
  if (captureResolution && (*captureResolution < 0 || *captureResolution > 2)) return false;
  if (childWindowCount && (*childWindowCount < 0 || *childWindowCount > kLargestChildCount)) return false;
  if (!scaleValid(captureScale) || !scaleValid(backingScale) || !scaleValid(samplingScale)) return false;
  return listValid(viewSize, 2) && listValid(layerRect, 4) && listValid(viewport, 4) && listValid(rawContentRect, 4) &&
         listValid(sourceSize, 2);
}

json::Json SharedWindowGeometry::toJson() const {
  json::Writer w;
  w.set("stage", stage)
      .set("width", width)
      .set("height", height)
      .set("content", content)
      .set("captureScale", captureScale)
      .set("backingScale", backingScale)
      .set("configuredWidth", configuredWidth)
      .set("configuredHeight", configuredHeight)
      .set("captureResolution", captureResolution)
      .set("scalesToFit", scalesToFit)
      .set("independentChildren", independentChildren)
      .set("childWindowCount", childWindowCount)
      .set("rawContentRect", asList(rawContentRect))
      .set("sourceSize", asList(sourceSize));
  return w.set("decodedWidth", decodedWidth)
      .set("decodedHeight", decodedHeight)
      .set("drawableWidth", drawableWidth)
      .set("drawableHeight", drawableHeight)
      .set("viewSize", viewSize)
      .set("layerRect", layerRect)
      .set("viewport", viewport)
      .set("samplingScale", samplingScale)
      .set("nearestFilter", nearestFilter)
      .set("codec", codec)
      .set("keyFrame", keyFrame)
      .take();
}

SharedWindowGeometry SharedWindowGeometry::fromJson(const json::Json& j) {
  json::Reader r(j);
  SharedWindowGeometry g;
  g.stage = r.required<Stage>("stage");
  g.width = r.required<std::int64_t>("width");
  g.height = r.required<std::int64_t>("height");
  g.content = r.optional<RemoteFrameContentRect>("content");
  g.captureScale = r.optional<double>("captureScale");
  g.backingScale = r.optional<double>("backingScale");
  g.configuredWidth = r.optional<std::int64_t>("configuredWidth");
  g.configuredHeight = r.optional<std::int64_t>("configuredHeight");
  g.captureResolution = r.optional<std::int64_t>("captureResolution");
  g.scalesToFit = r.optional<bool>("scalesToFit");
  g.independentChildren = r.optional<bool>("independentChildren");
  g.childWindowCount = r.optional<std::int64_t>("childWindowCount");
  g.rawContentRect = fixedList<4>(r, "rawContentRect");
  g.sourceSize = fixedList<2>(r, "sourceSize");
  g.decodedWidth = r.optional<std::int64_t>("decodedWidth");
  g.decodedHeight = r.optional<std::int64_t>("decodedHeight");
  g.drawableWidth = r.optional<std::int64_t>("drawableWidth");
  g.drawableHeight = r.optional<std::int64_t>("drawableHeight");
  g.viewSize = r.optional<std::vector<double>>("viewSize");
  g.layerRect = r.optional<std::vector<double>>("layerRect");
  g.viewport = r.optional<std::vector<double>>("viewport");
  g.samplingScale = r.optional<double>("samplingScale");
  g.nearestFilter = r.optional<bool>("nearestFilter");
  g.codec = r.optional<RemoteViewCodec>("codec");
  g.keyFrame = r.optional<bool>("keyFrame");
  return g;
}

}  // namespace quandrel
