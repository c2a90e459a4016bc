#include "engine/wire/records/remote_application_window.h"

#include <algorithm>
#include <cmath>

#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

namespace {

constexpr std::string_view kWindowId = "id";
constexpr std::string_view kBundleID = "bundleID";
constexpr std::string_view kTitle = "title";
constexpr std::string_view kBounds = "bounds";
constexpr std::string_view kBackingScale = "backingScale";
constexpr std::string_view kTitleInset = "titleInset";

bool finiteWithin(double v, double minimum, double maximum) {
  return std::isfinite(v) && v >= minimum && v <= maximum;
}

}  // namespace

bool RemoteApplicationWindow::isValid() const {
  if (id == 0) return false;
  if (bundleID.empty() || bundleID.size() > kMaximumBundleIDBytes) return false;
  if (title.size() > kMaximumTitleBytes) return false;
  if (!bounds.isValid()) return false;
  if (backingScale && !finiteWithin(*backingScale, kMinimumBackingScale, kMaximumBackingScale)) return false;
  if (titleInset && !(finiteWithin(*titleInset, 0, kMaximumTitleInset) && *titleInset < bounds.height)) return false;
  return true;
}

bool RemoteApplicationWindow::isShareable(std::int64_t layer, double width, double height) {
  return layer == 0 && std::isfinite(width) && width >= kMinimumShareableWidth && std::isfinite(height) &&
         height >= kMinimumShareableHeight;
}

bool RemoteApplicationWindow::validResize(const DisplayPacket& size) {
  const double limit = DisplayPacket::kMaximumCoordinate;
  return finiteWithin(size.x, -limit, limit) && finiteWithin(size.y, -limit, limit) &&
         finiteWithin(size.width, kMinimumShareableWidth, kMaximumResizeSide) &&
         finiteWithin(size.height, kMinimumShareableHeight, kMaximumResizeSide);
}

bool RemoteApplicationWindow::windowListAccepted(const std::vector<RemoteApplicationWindow>& windows,
                                                 std::string_view bundleID) {
  return std::all_of(windows.begin(), windows.end(),
                     [&](const RemoteApplicationWindow& w) { return w.isValid() && w.bundleID == bundleID; });
}

std::optional<InputPacket> RemoteApplicationWindow::map(const InputPacket& packet) const {
  if (!isValid() || NativeInputCodec::validationFailure(packet)) return std::nullopt;
  if (!(packet.x >= 0 && packet.x <= 1 && packet.y >= 0 && packet.y <= 1)) return std::nullopt;
  InputPacket mapped = packet;
  mapped.x = bounds.x + packet.x * std::max(bounds.width - 1, 0.0);
  mapped.y = bounds.y + packet.y * std::max(bounds.height - 1, 0.0);
  return mapped;
}

json::Json RemoteApplicationWindow::toJson() const {
  return json::Writer()
      .set(kWindowId, id)
      .set(kBundleID, bundleID)
      .set(kTitle, title)
      .set(kBounds, bounds)
      .set(kBackingScale, backingScale)
      .set(kTitleInset, titleInset)
      .take();
}

RemoteApplicationWindow RemoteApplicationWindow::fromJson(const json::Json& j) {
  json::Reader r(j);
  return RemoteApplicationWindow{r.required<std::uint32_t>(kWindowId),   r.required<std::string>(kBundleID),
                                 r.required<std::string>(kTitle),  r.required<DisplayPacket>(kBounds),
                                 r.optional<double>(kBackingScale), r.optional<double>(kTitleInset)};
}

}  // namespace quandrel
